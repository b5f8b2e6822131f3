// SPDX-License-Identifier: Apache-2.0
#include "folder.h"
#include "testcase.h"

#include <natssettings.h>
#include <secret.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

class tst_NatsSettings : public TestCase
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptySectionGivesTheDefaults();
    void readsEachKey();
    void saysWhatIsWrong_data();
    void saysWhatIsWrong();
    void whatIsWrongLeavesTheDefault();
    void findsNothingWrong_data();
    void findsNothingWrong();
    void servesWhatIsNamed_data();
    void servesWhatIsNamed();
    void inboxIsTheUsers_data();
    void inboxIsTheUsers();
    void readsASecret_data();
    void readsASecret();
    void refusesWhatIsNoSecret();
    void saysWhichFilesAreWrong();
    void saysWhatIsWrongWithAFile_data();
    void saysWhatIsWrongWithAFile();
};

namespace {

QJsonObject objectOf(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

QStringList problemsOf(const QByteArray &json)
{
    QStringList problems;
    NatsSettings::read(objectOf(json), &problems);
    return problems;
}

QStringList fileProblemsOf(const QByteArray &json)
{
    QStringList problems;
    const NatsSettings settings = NatsSettings::read(objectOf(json), &problems);
    return problems + settings.fileProblems();
}

QByteArray pem(const QByteArray &what) { return "-----BEGIN " + what + "-----\nAAAA\n-----END " + what + "-----\n"; }

/// As NATS' own tools write it.
QByteArray credentials(const QByteArray &token = "NATS USER JWT", const QByteArray &seed = "USER NKEY SEED")
{
    return "-----BEGIN " + token + "-----\neyJ0\n------END NATS USER JWT------\n\n*** IMPORTANT ***\n\n-----BEGIN " +
           seed + "-----\nSUAA\n------END USER NKEY SEED------\n\n***\n";
}

bool writeAs(const Folder &folder, const QString &name, const QByteArray &content, mode_t mode)
{
    return folder.write(name, content) && chmod(folder.filePath(name).toUtf8().constData(), mode) == 0;
}

} // namespace

void tst_NatsSettings::anEmptySectionGivesTheDefaults()
{
    QStringList problems;
    const NatsSettings settings = NatsSettings::read({}, &problems);
    QCOMPARE(problems, QStringList());
    QVERIFY(settings.name.endsWith(QStringLiteral("-%1").arg(getpid())));
    QVERIFY(settings.name.size() <= 64);
    QCOMPARE(settings.domain, QStringLiteral("default"));
    QCOMPARE(settings.servers, QStringList(QStringLiteral("nats://127.0.0.1:4222")));
    QCOMPARE(settings.serve, QStringList());
    QCOMPARE(settings.timeoutMs, 2000);
    QCOMPARE(settings.patienceMs, 1000);
    QVERIFY(!settings.broadcastAll);
    QVERIFY(!settings.tls.isOn);
    QCOMPARE(settings.inbox, QStringLiteral("_INBOX"));
    QCOMPARE(settings.leases.bucket, QStringLiteral("zleases"));
    NatsSettings::read({}, nullptr);
}

void tst_NatsSettings::readsEachKey()
{
    QStringList problems;
    const NatsSettings settings = NatsSettings::read(objectOf(R"({
        "#": "a comment", "name": "node7", "domain": "shop", "servers": ["nats://localhost", "tls://b.example:4333"],
        "serve": ["Clock", "report-*"], "timeout": 1, "find": 2, "gather": 3, "stall": 4, "patience": 0,
        "broadcast": "all", "workers": 256, "queue": 7, "hops": 9, "clock-tolerance": 10, "user": "me",
        "password-file": "/p", "inbox": "_INBOX_x.y",
        "tls": {"ca": "/ca", "certificate": "/c", "key": "/k", "name": "n", "#": 0},
        "leases": {"bucket": "b", "replicas": 3, "storage": "memory"}})"),
                                                     &problems);
    QCOMPARE(problems, QStringList());
    QCOMPARE(settings.name, QStringLiteral("node7"));
    QCOMPARE(settings.domain, QStringLiteral("shop"));
    QCOMPARE(settings.servers.size(), 2);
    QCOMPARE(settings.serve, QStringList({QStringLiteral("clock"), QStringLiteral("report-*")}));
    const QVector<int> numbers{settings.timeoutMs,        settings.findMs,         settings.gatherMs, settings.stallMs,
                               settings.patienceMs,       settings.workers,        settings.queue,    settings.hops,
                               settings.clockToleranceMs, settings.leases.replicas};
    QCOMPARE(numbers, QVector<int>({1, 2, 3, 4, 0, 256, 7, 9, 10, 3}));
    QVERIFY(settings.broadcastAll);
    QCOMPARE(settings.user, QStringLiteral("me"));
    QCOMPARE(settings.passwordFile, QStringLiteral("/p"));
    QCOMPARE(settings.inbox, QStringLiteral("_INBOX_x.y"));
    QVERIFY(settings.tls.isOn);
    QCOMPARE(settings.tls.ca + settings.tls.certificate + settings.tls.key + settings.tls.name,
             QStringLiteral("/ca/c/kn"));
    QCOMPARE(settings.leases.bucket + settings.leases.storage, QStringLiteral("bmemory"));
}

void tst_NatsSettings::saysWhatIsWrong_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("problem");
    const auto row = [](const QByteArray &section, const QByteArray &problem) {
        QTest::newRow(section.constData()) << section << QString::fromLatin1(problem);
    };
    const char name[] = "nats.name: must have at most 64 characters of A-Z, a-z, 0-9, _, . and -";
    row(R"({"x": 1})", "nats.x: nobody knows this key");
    row(R"({"name": "a b"})", name);
    row(R"({"name": "12345678901234567890123456789012345678901234567890123456789012345"})", name);
    row(R"({"name": ""})", "nats.name: must be a text that is not empty");
    row(R"({"domain": 1})", "nats.domain: must be a text that is not empty");
    row(R"({"domain": "12345678901234567890123456789012345678901234567890123456789012345"})",
        "nats.domain: must have at most 64 characters");
    const char server[] = "nats.servers[0]: must be such as nats://127.0.0.1:4222 or tls://broker.example:4222";
    row(R"({"servers": "nats://localhost"})", "nats.servers: must be an array");
    row(R"({"servers": []})", "nats.servers: must name a server");
    row(R"({"servers": ["http://localhost"]})", server);
    row(R"({"servers": ["localhost:4222"]})", server);
    row(R"({"servers": ["nats://"]})", server);
    row(R"({"servers": ["nats://localhost:0"]})", server);
    row(R"({"servers": ["nats://localhost:65536"]})", server);
    row(R"({"servers": ["nats://localhost/x"]})", server);
    row(R"({"servers": ["nats://me:secret@localhost"]})",
        "nats.servers[0]: must not name a user; that takes \"user\" and \"password-file\"");
    row(R"({"servers": ["nats://10.0.0.1"]})",
        "nats.tls: must be given: nats://10.0.0.1 is not on this machine's loopback interface");
    row(R"({"serve": [1]})", "nats.serve[0]: must be a text that is not empty");
    row(R"({"serve": ["//clock"]})",
        "nats.serve[0]: must be the host of a URL, such as clock, or a pattern, such as clock-*");
    row(R"({"serve": ["a", "nats"]})", "nats.serve[1]: //nats is for calls of its own process");
    row(R"({"timeout": 3600001})", "nats.timeout: must be a whole number from 1 to 3600000");
    row(R"({"timeout": "1"})", "nats.timeout: must be a whole number from 1 to 3600000");
    row(R"({"stall": 0.5})", "nats.stall: must be a whole number from 1 to 3600000");
    row(R"({"patience": -1})", "nats.patience: must be a whole number from 0 to 3600000");
    row(R"({"broadcast": "none"})", "nats.broadcast: must be one of \"local\", \"all\"");
    row(R"({"workers": 257})", "nats.workers: must be a whole number from 1 to 256");
    row(R"({"queue": 0})", "nats.queue: must be a whole number from 1 to 1000000");
    row(R"({"hops": 0})", "nats.hops: must be a whole number from 1 to 64");
    row(R"({"user": "a"})", "nats.password-file: must be given with \"user\"");
    row(R"({"password-file": "/a"})", "nats.user: must be given with \"password-file\"");
    row(R"({"token-file": "a"})", "nats.token-file: must be the absolute path of a file");
    row(R"({"token-file": "/a", "credentials": "/b"})",
        "nats.credentials: only one of \"user\", \"credentials\" and \"token-file\" can be given");
    row(R"({"inbox": "a b"})", "nats.inbox: must be the beginning of a subject, such as _INBOX");
    row(R"({"inbox": "a.*"})", "nats.inbox: must be the beginning of a subject, such as _INBOX");
    for (const char *const inbox : {"a>", ">", "*", ".", "a.", ".a", "a..b", "a\\tb", "a\\r\\nPUB b 0", "a\\u0001b",
                                    "a\\u001bb", "a\\u007fb", "a\\u0085b", "a\\u00a0b", "a\\u2028b"})
        row(QByteArray("{\"inbox\": \"") + inbox + "\"}",
            "nats.inbox: must be the beginning of a subject, such as _INBOX");
    for (const char *const key : {"name", "domain", "user", "inbox", "password-file", "credentials", "token-file"}) {
        QByteArray section = QByteArray("{\"") + key + R"(": "/a\u0000b")";
        if (qstrcmp(key, "user") == 0)
            section += R"(, "password-file": "/p")";
        else if (qstrcmp(key, "password-file") == 0)
            section += R"(, "user": "u")";
        row(section + '}', QByteArray("nats.") + key + ": must be a text without the character NUL");
    }
    row(R"({"servers": ["nats://a", "nats://127.0.0.1\u0000.example"], "tls": {}})",
        "nats.servers[1]: must be a text without the character NUL");
    row(R"({"serve": ["a\u0000b"]})", "nats.serve[0]: must be a text without the character NUL");
    row(R"({"tls": {"ca": "/a\u0000b"}})", "nats.tls.ca: must be a text without the character NUL");
    row(R"({"tls": {"certificate": "/a\u0000b", "key": "/k"}})",
        "nats.tls.certificate: must be a text without the character NUL");
    row(R"({"tls": {"certificate": "/c", "key": "\u0000"}})", "nats.tls.key: must be a text without the character NUL");
    row(R"({"tls": {"name": "a\u0000b"}})", "nats.tls.name: must be a text without the character NUL");
    row(R"({"leases": {"bucket": "a\u0000b"}})", "nats.leases.bucket: must be a text without the character NUL");
    row(R"({"tls": 1})", "nats.tls: must be an object");
    row(R"({"tls": {"key": "/k"}})", "nats.tls.certificate: must be given with \"key\"");
    row(R"({"tls": {"ca": "ca.pem"}})", "nats.tls.ca: must be the absolute path of a file");
    row(R"({"tls": {"verify": false}})", "nats.tls.verify: nobody knows this key");
    row(R"({"leases": {"bucket": "a.b"}})",
        "nats.leases.bucket: must have at most 64 characters of A-Z, a-z, 0-9, _ and -");
    row(R"({"leases": {"replicas": 6}})", "nats.leases.replicas: must be a whole number from 1 to 5");
    row(R"({"leases": {"storage": "tape"}})", "nats.leases.storage: must be one of \"file\", \"memory\"");
}

void tst_NatsSettings::saysWhatIsWrong()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, problem);
    QCOMPARE(problemsOf(section), QStringList(problem));
}

void tst_NatsSettings::whatIsWrongLeavesTheDefault()
{
    const NatsSettings settings = NatsSettings::read(
        objectOf(R"({"timeout": 0, "servers": ["x"], "name": "a b", "inbox": ">", "serve": ["a", "b c"]})"), nullptr);
    QCOMPARE(settings.timeoutMs, 2000);
    QCOMPARE(settings.servers, NatsSettings().servers);
    QVERIFY(settings.name.endsWith(QString::number(getpid())));
    QCOMPARE(settings.inbox, QStringLiteral("_INBOX"));
    QCOMPARE(settings.serve, QStringList(QStringLiteral("a")));
}

void tst_NatsSettings::findsNothingWrong_data()
{
    QTest::addColumn<QByteArray>("section");
    for (const char *const section :
         {R"({"servers": ["nats://127.1.2.3:1", "nats://[::1]:65535", "nats://localhost"]})",
          R"({"servers": ["tls://broker.example"]})", R"({"servers": ["nats://10.0.0.1"], "tls": {}})",
          R"({"serve": ["*", "zhost", "a*b*c", "über"]})", R"({"inbox": "_INBOX_über.%2e.$a"})",
          R"({"credentials": "/a"})", R"({"token-file": "/a"})"})
        QTest::newRow(section) << QByteArray(section);
}

void tst_NatsSettings::findsNothingWrong()
{
    QFETCH(QByteArray, section);
    QCOMPARE(problemsOf(section), QStringList());
}

void tst_NatsSettings::servesWhatIsNamed_data()
{
    QTest::addColumn<QByteArray>("serve");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("isServed");
    const auto row = [](const char *serve, const char *host, bool isServed) {
        QTest::addRow("%s %s", serve, host) << QByteArray(serve) << QString::fromLatin1(host) << isServed;
    };
    row("", "clock", false);
    row(R"("clock")", "clock", true);
    row(R"("clock")", "CLOCK", true);
    row(R"("Clock")", "clock", true);
    row(R"("clock")", "clock2", false);
    row(R"("clock*")", "clock", true);
    row(R"("clock*")", "clock2", true);
    row(R"("*clock")", "my-clock", true);
    row(R"("a*b*c")", "abc", true);
    row(R"("a*b*c")", "axxbyyc", true);
    row(R"("a*b*c")", "ac", false);
    row(R"("ab*ba")", "aba", false);
    row(R"("a*b*b")", "ab", false);
    row(R"("clock.x")", "clock-x", false);
    row(R"("*")", "clock", true);
    row(R"("*")", "", false);
    row(R"("*")", "nats", false);
    row(R"("*", "n*", "nat?")", "nats", false);
    for (const char *const host : {"zhost", "zscheduler", "ZHOST"}) {
        row(R"("*")", host, false);
        row(R"("z*")", host, false);
        row(R"("zhost*", "zscheduler*")", host, false);
        row(R"("zhost", "zscheduler")", host, true);
    }
}

void tst_NatsSettings::servesWhatIsNamed()
{
    QFETCH(QByteArray, serve);
    QFETCH(QString, host);
    QTEST(NatsSettings::read(objectOf("{\"serve\": [" + serve + "]}"), nullptr).serves(host), "isServed");
}

void tst_NatsSettings::inboxIsTheUsers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("inbox");
    QTest::newRow("a word") << "shop-1"
                            << "_INBOX_shop-1";
    QTest::newRow("what a subject gives a meaning") << "a.b*>"
                                                    << "_INBOX_a%2eb%2a%3e";
    QTest::newRow("letters in upper case") << "Shop"
                                           << "_INBOX_Shop";
}

void tst_NatsSettings::inboxIsTheUsers()
{
    QFETCH(QString, user);
    const QJsonObject section{{QStringLiteral("user"), user}, {QStringLiteral("password-file"), QStringLiteral("/p")}};
    QTEST(NatsSettings::read(section, nullptr).inbox, "inbox");
}

void tst_NatsSettings::readsASecret_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("a line") << QByteArray("secret\n") << QByteArray("secret");
    QTest::newRow("without its end") << QByteArray("secret") << QByteArray("secret");
    QTest::newRow("a line of another system") << QByteArray("secret\r\n") << QByteArray("secret");
    QTest::newRow("lines") << QByteArray("-----A\n\nb c\n\n") << QByteArray("-----A\n\nb c\n");
    QTest::newRow("the largest") << QByteArray(64 * 1024, 'x') << QByteArray(64 * 1024, 'x');
}

void tst_NatsSettings::readsASecret()
{
    QFETCH(QByteArray, content);
    const Folder folder;
    for (const mode_t mode : {0600u, 0400u}) {
        const QString name = QString::number(mode);
        QVERIFY(writeAs(folder, name, content, mode));
        QString problem;
        QTEST(readSecret(folder.filePath(name), &problem), "secret");
        QCOMPARE(problem, QString());
    }
}

void tst_NatsSettings::refusesWhatIsNoSecret()
{
    const Folder folder;
    const auto problemOf = [&](const char *name) {
        QString problem;
        return readSecret(folder.filePath(QLatin1String(name)), &problem).isNull() ? problem : QStringLiteral("none");
    };
    QCOMPARE(problemOf("none"), QStringLiteral("No such file or directory"));
    QVERIFY(writeAs(folder, QStringLiteral("open"), "x", 0640));
    QCOMPARE(problemOf("open"), QStringLiteral("must have the mode 0600 or 0400, not 0640"));
    QVERIFY(writeAs(folder, QStringLiteral("empty"), "\n", 0600));
    QCOMPARE(problemOf("empty"), QStringLiteral("is empty"));
    QVERIFY(writeAs(folder, QStringLiteral("large"), QByteArray(64 * 1024 + 1, 'x'), 0600));
    QCOMPARE(problemOf("large"), QStringLiteral("is larger than 64 KiB"));
    QCOMPARE(mkfifo(folder.filePath(QStringLiteral("pipe")).toUtf8().constData(), 0600), 0);
    QCOMPARE(problemOf("pipe"), QStringLiteral("is no regular file"));
    QCOMPARE(problemOf("."), QStringLiteral("is no regular file"));
    if (geteuid() != 0)
        return QTest::qSkip("only root can give a file away", __FILE__, __LINE__);
    QVERIFY(writeAs(folder, QStringLiteral("other"), "x", 0600));
    QCOMPARE(chown(folder.filePath(QStringLiteral("other")).toUtf8().constData(), 65534, 65534), 0);
    QCOMPARE(problemOf("other"), QStringLiteral("somebody else owns it"));
}

void tst_NatsSettings::saysWhichFilesAreWrong()
{
    const Folder folder;
    QVERIFY(writeAs(folder, QStringLiteral("secret"), "x", 0600));
    QVERIFY(writeAs(folder, QStringLiteral("key"), pem("PRIVATE KEY"), 0600));
    QVERIFY(writeAs(folder, QStringLiteral("open"), pem("CERTIFICATE"), 0644));
    const auto problemsOfFiles = [&](QByteArray section) {
        return fileProblemsOf(section.replace("DIR", folder.path().toUtf8()));
    };
    QCOMPARE(problemsOfFiles(R"({"user": "a", "password-file": "DIR/secret",
        "tls": {"ca": "DIR/open", "certificate": "DIR/open", "key": "DIR/key"}})"),
             QStringList());
    const QString open = QStringLiteral(": must have the mode 0600 or 0400, not 0644: %1/open").arg(folder.path());
    QCOMPARE(problemsOfFiles(R"({"token-file": "DIR/open", "tls": {"certificate": "DIR/none", "key": "DIR/open"}})"),
             QStringList({QStringLiteral("nats.token-file") + open,
                          QStringLiteral("nats.tls.certificate: No such file or directory: %1/none").arg(folder.path()),
                          QStringLiteral("nats.tls.key") + open}));
}

void tst_NatsSettings::saysWhatIsWrongWithAFile_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("file"); // in the folder, or anywhere
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem"); // without the key and the file
    const auto row = [](const char *key, const char *name, const QByteArray &content, const char *problem,
                        const char *file = "file") {
        QTest::addRow("%s %s", key, name)
            << QByteArray(key) << QByteArray(file) << content << QString::fromLatin1(problem);
    };
    const char irregular[] = "is no regular file";
    for (const char *const key : {"tls.ca", "tls.certificate"}) {
        const char none[] = "holds no certificate, for it has no line -----BEGIN CERTIFICATE-----";
        row(key, "nobody writes", {}, irregular, "pipe");
        row(key, "a folder", {}, irregular, ".");
        row(key, "nothing", {}, irregular, "/dev/null");
        row(key, "without end", {}, irregular, "/dev/zero");
        row(key, "away", {}, "No such file or directory", "away");
        row(key, "empty", {}, "is empty");
        row(key, "garbage", "garbage\n", none);
        row(key, "zeros", QByteArray(1000, '\0'), none);
        row(key, "a key", pem("PRIVATE KEY"), none);
        row(key, "a request", pem("CERTIFICATE REQUEST"), none);
        row(key, "not at the beginning of a line", "x" + pem("CERTIFICATE"), none);
        row(key, "too large", pem("CERTIFICATE") + QByteArray(4096 * 1024, 'x'), "is larger than 4096 KiB");
        row(key, "right", pem("CERTIFICATE"), "");
        row(key, "right with a link to it", pem("CERTIFICATE"), "", "link");
        row(key, "right after words", "Subject: a\n" + pem("CERTIFICATE") + pem("CERTIFICATE"), "");
        row(key, "right with lines of another system", pem("CERTIFICATE").replace("\n", "\r\n"), "");
        row(key, "right as it was once called", pem("X509 CERTIFICATE"), "");
        row(key, "right and trusted", pem("TRUSTED CERTIFICATE"), "");
        row(key, "right as a whole system's", pem("CERTIFICATE").repeated(5000), "");
    }
    const char noKey[] = "holds no private key, for it has no line -----BEGIN PRIVATE KEY-----";
    row("tls.key", "nobody writes", {}, irregular, "pipe");
    row("tls.key", "empty", {}, "is empty");
    row("tls.key", "garbage", "garbage\n", noKey);
    row("tls.key", "a certificate", pem("CERTIFICATE"), noKey);
    row("tls.key", "for all", pem("PUBLIC KEY"), noKey);
    for (const char *const kind : {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"})
        row("tls.key", kind, pem(kind), "");
    const char noToken[] = "holds no credentials of NATS, for it has no line -----BEGIN NATS USER JWT-----";
    const char noSeed[] = "holds no credentials of NATS, for it has no line -----BEGIN USER NKEY SEED-----";
    row("credentials", "nobody writes", {}, irregular, "pipe");
    row("credentials", "empty", {}, "is empty");
    row("credentials", "garbage", "garbage\n", noToken);
    row("credentials", "zeros", QByteArray(1000, '\0'), noToken);
    row("credentials", "of something else", credentials("USER JWT"), noToken);
    row("credentials", "without a seed", credentials("NATS USER JWT", "CERTIFICATE"), noSeed);
    row("credentials", "right", credentials(), "");
    row("credentials", "right with a link to it", credentials(), "", "link");
    row("token-file", "nobody writes", {}, irregular, "pipe");
    row("token-file", "empty", "\n", "is empty");
    row("token-file", "right", "garbage\n", "");
}

void tst_NatsSettings::saysWhatIsWrongWithAFile()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    const Folder folder;
    QVERIFY(writeAs(folder, QStringLiteral("file"), content, 0600));
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("file")), folder.filePath(QStringLiteral("link"))));
    QCOMPARE(mkfifo(folder.filePath(QStringLiteral("pipe")).toUtf8().constData(), 0600), 0);
    QVERIFY(writeAs(folder, QStringLiteral("other.key"), pem("PRIVATE KEY"), 0600));
    QVERIFY(writeAs(folder, QStringLiteral("other.certificate"), pem("CERTIFICATE"), 0600));
    const QByteArray path = file.startsWith('/') ? file : folder.path().toUtf8() + '/' + file;
    QByteArray section = '"' + key.mid(key.indexOf('.') + 1) + "\": \"" + path + '"';
    for (const char *const other : {"certificate", "key"}) { // one goes with the other
        if (key.startsWith("tls.") && key != "tls.ca" && !key.endsWith(other))
            section += QByteArray(", \"") + other + "\": \"" + folder.path().toUtf8() + "/other." + other + '"';
    }
    if (key.startsWith("tls."))
        section = "\"tls\": {" + section + '}';
    const QString expected =
        QStringLiteral("nats.%1: %2: %3").arg(QString::fromUtf8(key), problem, QString::fromUtf8(path));
    QCOMPARE(fileProblemsOf('{' + section + '}'), problem.isEmpty() ? QStringList() : QStringList(expected));
}

QTEST_GUILESS_MAIN(tst_NatsSettings)

#include "tst_natssettings.moc"
