// SPDX-License-Identifier: Apache-2.0
#include "brokerfiles.h"

#include "regularfile.h"
#include "secret.h"

#include <QRegularExpression>

namespace {

constexpr int MostCertificatesKiB = 4096; // those of a whole system have some 200

QString anybodys(const struct stat &) { return {}; }

bool hasLine(const QByteArray &content, const char *pattern)
{
    const QRegularExpression line(QStringLiteral("^%1[ \\t\\r]*$").arg(QLatin1String(pattern)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(content)).hasMatch();
}

QString faultOf(const QString &path, const QString &problem)
{
    return problem.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(problem, path);
}

} // namespace

QString BrokerFiles::secretFault(const QString &path, QByteArray *secret)
{
    QString problem;
    const QByteArray content = readSecret(path, &problem);
    if (secret)
        *secret = content;
    return faultOf(path, problem);
}

QString BrokerFiles::credentialsFault(const QString &path)
{
    QString problem;
    const QByteArray content = readSecret(path, &problem);
    for (const char *const line : {"-----BEGIN NATS USER JWT-----", "-----BEGIN USER NKEY SEED-----"}) {
        if (problem.isEmpty() && !hasLine(content, line))
            problem = QStringLiteral("holds no credentials of NATS, for it has no line %1").arg(QLatin1String(line));
    }
    return faultOf(path, problem);
}

QString BrokerFiles::certificatesFault(const QString &path)
{
    QString problem;
    const QByteArray content = readRegularFile(path, MostCertificatesKiB, anybodys, &problem);
    if (problem.isEmpty() && !hasLine(content, "-----BEGIN (X509 |TRUSTED )?CERTIFICATE-----"))
        problem = QStringLiteral("holds no certificate, for it has no line -----BEGIN CERTIFICATE-----");
    return faultOf(path, problem);
}

QString BrokerFiles::keyFault(const QString &path)
{
    QString problem;
    const QByteArray content = readSecret(path, &problem);
    if (problem.isEmpty() && !hasLine(content, "-----BEGIN ([A-Z0-9]+ )*PRIVATE KEY-----"))
        problem = QStringLiteral("holds no private key, for it has no line -----BEGIN PRIVATE KEY-----");
    return faultOf(path, problem);
}
