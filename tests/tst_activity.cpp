// SPDX-License-Identifier: Apache-2.0
#include "testcase.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <zdefaultdbus.h>
#include <zdefaultscheduler.h>
#include <zscheduledactivity.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>

static_assert(std::is_base_of_v<ZSchedule, ZScheduledActivity>);
static_assert(std::is_base_of_v<ZScheduledActivity, ZDbusActivity>);
static_assert(std::is_abstract_v<ZScheduledActivity>);
static_assert(!std::is_base_of_v<QObject, ZDbusActivity>);

namespace {

using Answers = QList<bool>;

constexpr int LongTime = 30000;
constexpr int TenMinutes = 10 * 60 * 1000;

/// A schedule that writes down what it is asked, and gives prepared answers; false after the last.
class Script : public ZSchedule
{
public:
    explicit Script(Answers waits, QStringList *diary = nullptr) : m_waits(std::move(waits)), m_diary(diary) {}

    QString name() const override { return QStringLiteral("script"); }
    bool wait() override
    {
        write(QStringLiteral("wait"));
        return !m_waits.isEmpty() && m_waits.takeFirst();
    }
    void cancel() override { write(QStringLiteral("cancel")); }

private:
    void write(const QString &entry)
    {
        if (m_diary)
            m_diary->append(entry);
    }

    Answers m_waits;
    QStringList *const m_diary;
};

/// Does what a test wants.
class Activity : public ZScheduledActivity
{
public:
    explicit Activity(
        QSharedPointer<ZSchedule> schedule, std::function<bool()> work = [] { return true; })
        : ZScheduledActivity(std::move(schedule)), m_work(std::move(work))
    {}

    bool run() override { return m_work(); }

private:
    const std::function<bool()> m_work;
};

/// Writes down how it is called.
class Bus : public ZDbus
{
public:
    bool bind0(const QUrl &, QWeakPointer<ZDbusSubscriber>) override { return false; }
    bool find0(const QUrl &) override { return false; }
    QList<QUrl> findAll0(const QRegularExpression &) override { return {}; }
    bool invoke0(const QUrl &url, QJsonObject *in, QJsonObject *out) override
    {
        m_urls.append(url);
        m_hadObjects |= in || out;
        m_thread = QThread::currentThread();
        return m_answers.isEmpty() || m_answers.takeFirst();
    }

    Answers m_answers; // then true
    QList<QUrl> m_urls;
    bool m_hadObjects = false;
    QThread *m_thread = nullptr;
};

class Endpoint : public ZDbusSubscriber
{
public:
    explicit Endpoint(std::function<bool()> work) : m_work(std::move(work)) {}

    bool invoked(const QUrl &, QJsonObject *, QJsonObject *) override { return m_work(); }

private:
    const std::function<bool()> m_work;
};

template <class... Args>
QSharedPointer<ZSchedule> script(Args &&...args)
{
    return QSharedPointer<Script>::create(std::forward<Args>(args)...);
}

QSharedPointer<ZSchedule> every(int period) { return QSharedPointer<ZPeriodicSchedule>::create(period); }

template <class... Args>
QSharedPointer<ZScheduledActivity> activity(Args &&...args)
{
    return QSharedPointer<Activity>::create(std::forward<Args>(args)...);
}

/// Which slot of its class a virtual function has, read from the pointer to it.
template <class Function>
int slotOf(Function function)
{
    std::ptrdiff_t words[2];
    static_assert(sizeof words == sizeof function);
    std::memcpy(words, &function, sizeof words);
    return int(words[0]) / int(sizeof(void *));
}

QUrl url(const char *text) { return QUrl(QString::fromUtf8(text)); }

/// A scheduler's thread, which is stopped in the end.
class Runner
{
public:
    explicit Runner(QSharedPointer<ZScheduledActivity> activity) : m_activity(activity), m_thread(std::move(activity))
    {}
    ~Runner()
    {
        m_activity->cancel();
        m_thread.wait();
    }

    QThread &thread() { return m_thread; }
    void start() { m_thread.start(); }
    bool ended() { return m_thread.wait(LongTime); }
    bool runsOut()
    {
        start();
        return ended();
    }

private:
    Q_DISABLE_COPY(Runner)
    const QSharedPointer<ZScheduledActivity> m_activity;
    ZSchedulerThread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(Answers)

class tst_Activity : public TestCase
{
    Q_OBJECT

private Q_SLOTS:
    void theSlotsKeepTheirOrder();
    void anActivityIsItsSchedule();
    void anActivityWithoutAScheduleNeverRuns();

    void aBusActivityTellsItsName_data();
    void aBusActivityTellsItsName();
    void aBusActivityIsItsSchedule();
    void aBusActivityCallsItsUrlWithNeitherRequestNorAnswer();
    void aBusActivityGoesOnAsLongAsItIsHandled_data();
    void aBusActivityGoesOnAsLongAsItIsHandled();
    void aBusActivityWithoutABusEnds();
    void aBusActivityLeavesTheBusToItsOwner();

    void aThreadIsNamedAfterItsActivity();
    void aThreadHasTheParentThatItIsGiven();
    void aThreadAddsNothingToWhatOthersSee();
    void aThreadWaitsAndRunsByTurns_data();
    void aThreadWaitsAndRunsByTurns();
    void aThreadWithoutAnActivityEndsAtOnce();
    void aThreadWithoutAScheduleEndsWithoutARun();
    void aThreadDoesBothOnItself();
    void aThreadSharesItsActivityUntilItsOwnEnd();
    void aThreadMayEndWithoutHavingStarted();
    void anActivityOutlivesItsThread();
    void aThreadIgnoresInterruption();

    void cancelBeforeTheStartLeavesNoRun();
    void cancelWhileWaitingEndsWithoutAnotherRun();
    void cancelWhileRunningEndsAfterThatRun();
    void cancelAfterTheEndChangesNothing();

    void aCallWithoutRepeatIsMadeOnce_data();
    void aCallWithoutRepeatIsMadeOnce();
    void aCallIsRepeatedUntilNobodyHandlesIt();
    void aCallIsRepeatedUntilItsEndpointIsGone();
    void aCallIsMadeOnTheThread();
};

void tst_Activity::theSlotsKeepTheirOrder()
{
    const QVector<int> slotsInUse{slotOf(&ZScheduledActivity::name), slotOf(&ZScheduledActivity::wait),
                                  slotOf(&ZScheduledActivity::cancel), slotOf(&ZScheduledActivity::run)};
    QCOMPARE(slotsInUse, QVector<int>({2, 3, 4, 5})); // after the two of the destructor
}

void tst_Activity::anActivityIsItsSchedule()
{
    QStringList diary;
    Activity activity(script(Answers{true, false}, &diary));
    QCOMPARE(activity.name(), QStringLiteral("script"));
    QVERIFY(diary.isEmpty());
    QVERIFY(activity.wait());
    QVERIFY(!activity.wait());
    activity.cancel();
    QCOMPARE(diary, QStringList({"wait", "wait", "cancel"}));
}

void tst_Activity::anActivityWithoutAScheduleNeverRuns()
{
    for (const auto &activity :
         {activity(nullptr), QSharedPointer<ZScheduledActivity>(new ZDbusActivity({}, {}, {}, true))}) {
        activity->cancel();
        QVERIFY(!activity->wait());
    }
    QCOMPARE(Activity({}).name(), QString());
}

void tst_Activity::aBusActivityTellsItsName_data()
{
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("example") << url("//zreport/daily") << "ZDbusActivity(//zreport/daily, ZPeriodicSchedule(60000))";
    QTest::newRow("everything") << url("scheme://user:secret@Host:7/a%20b?q=1#f")
                                << "ZDbusActivity(scheme://user:secret@host:7/a b?q=1#f, ZPeriodicSchedule(60000))";
    QTest::newRow("percent") << url("//w/%252%251") << "ZDbusActivity(//w/%252%251, ZPeriodicSchedule(60000))";
    QTest::newRow("placeholder") << url("//w/%01") << "ZDbusActivity(//w/%01, ZPeriodicSchedule(60000))";
    QTest::newRow("empty") << QUrl() << "ZDbusActivity(, ZPeriodicSchedule(60000))";
    QTest::newRow("to everybody") << url("/x") << "ZDbusActivity(/x, ZPeriodicSchedule(60000))";
}

void tst_Activity::aBusActivityTellsItsName()
{
    QFETCH(QUrl, address);
    QTEST(ZDbusActivity(every(60000), nullptr, address, false).name(), "name");
    QCOMPARE(ZDbusActivity({}, nullptr, address, false).name(),
             QStringLiteral("ZDbusActivity(") + address.toString() + QStringLiteral(", )"));
}

void tst_Activity::aBusActivityIsItsSchedule()
{
    QStringList diary;
    Bus bus;
    ZDbusActivity activity(script(Answers{true, false}, &diary), &bus, url("//w"), true);
    QVERIFY(activity.wait());
    QVERIFY(!activity.wait());
    activity.cancel();
    QCOMPARE(diary, QStringList({"wait", "wait", "cancel"}));
    QVERIFY(bus.m_urls.isEmpty());
}

void tst_Activity::aBusActivityCallsItsUrlWithNeitherRequestNorAnswer()
{
    Bus bus;
    const QUrl address = url("scheme://user@W:7/x%20y?q=1#f");
    ZDbusActivity activity({}, &bus, address, true);
    activity.run();
    QCOMPARE(bus.m_urls, QList<QUrl>{address});
    QVERIFY(!bus.m_hadObjects);
}

void tst_Activity::aBusActivityGoesOnAsLongAsItIsHandled_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("repeat, handled") << true << true << true;
    QTest::newRow("repeat, not handled") << true << false << false;
    QTest::newRow("once, handled") << false << true << false;
    QTest::newRow("once, not handled") << false << false << false;
}

void tst_Activity::aBusActivityGoesOnAsLongAsItIsHandled()
{
    QFETCH(bool, repeat);
    QFETCH(bool, handled);
    Bus bus;
    bus.m_answers = {handled};
    ZDbusActivity activity({}, &bus, url("//w"), repeat);
    QTEST(activity.run(), "goesOn");
    QCOMPARE(bus.m_urls.size(), 1);
}

void tst_Activity::aBusActivityWithoutABusEnds()
{
    for (const bool repeat : {true, false}) {
        QStringList diary;
        Runner runner(
            QSharedPointer<ZDbusActivity>::create(script(Answers{true, true}, &diary), nullptr, url("//w"), repeat));
        QVERIFY(runner.runsOut());
        QCOMPARE(diary, QStringList{"wait"});
    }
}

void tst_Activity::aBusActivityLeavesTheBusToItsOwner()
{
    Bus bus; // on the stack
    {
        ZDbusActivity activity({}, &bus, url("//w"), true);
    }
    QVERIFY(bus.invoke0(url("//w"), nullptr, nullptr));
}

void tst_Activity::aThreadIsNamedAfterItsActivity()
{
    const ZSchedulerThread thread(
        QSharedPointer<ZDbusActivity>::create(every(60000), nullptr, url("//zreport/daily"), true));
    QCOMPARE(thread.objectName(),
             QStringLiteral("ZSchedulerThread-ZDbusActivity(//zreport/daily, ZPeriodicSchedule(60000))"));
    QCOMPARE(ZSchedulerThread(activity(nullptr)).objectName(), QStringLiteral("ZSchedulerThread-"));
}

void tst_Activity::aThreadHasTheParentThatItIsGiven()
{
    QObject parent;
    auto *thread = new ZSchedulerThread(activity(nullptr), &parent); // deleted with its parent
    QCOMPARE(thread->parent(), &parent);
    QCOMPARE(ZSchedulerThread(activity(nullptr)).parent(), nullptr);
}

void tst_Activity::aThreadAddsNothingToWhatOthersSee()
{
    const QMetaObject &meta = ZSchedulerThread::staticMetaObject;
    QCOMPARE(meta.className(), "ZSchedulerThread");
    QCOMPARE(meta.superClass(), &QThread::staticMetaObject);
    QCOMPARE(meta.methodCount(), QThread::staticMetaObject.methodCount());
    QCOMPARE(meta.propertyCount(), QThread::staticMetaObject.propertyCount());
}

void tst_Activity::aThreadWaitsAndRunsByTurns_data()
{
    QTest::addColumn<Answers>("waits");
    QTest::addColumn<Answers>("runs");
    QTest::addColumn<QString>("calls");
    QTest::newRow("no first run") << Answers{false} << Answers{true} << "wait";
    QTest::newRow("run that is the last") << Answers{true, true} << Answers{false} << "wait run";
    QTest::newRow("schedule that ends") << Answers{true, false} << Answers{true} << "wait run wait";
    QTest::newRow("schedule that would go on") << Answers{true, false, true} << Answers{true, true} << "wait run wait";
    QTest::newRow("third run is the last")
        << Answers{true, true, true, true} << Answers{true, true, false} << "wait run wait run wait run";
}

void tst_Activity::aThreadWaitsAndRunsByTurns()
{
    QFETCH(Answers, waits);
    QFETCH(Answers, runs);
    QStringList diary;
    Runner runner(activity(script(waits, &diary), [&] {
        diary << QStringLiteral("run");
        return !runs.isEmpty() && runs.takeFirst();
    }));
    QVERIFY(diary.isEmpty()); // its name is asked for, and nothing else
    QVERIFY(runner.runsOut());
    QTEST(diary.join(QLatin1Char(' ')), "calls");
}

void tst_Activity::aThreadWithoutAnActivityEndsAtOnce()
{
    ZSchedulerThread thread({});
    thread.start();
    QVERIFY(thread.wait(LongTime));
}

void tst_Activity::aThreadWithoutAScheduleEndsWithoutARun()
{
    bool ran = false;
    Runner runner(activity(nullptr, [&] { return ran = true; }));
    QVERIFY(runner.runsOut());
    QVERIFY(!ran);
}

void tst_Activity::aThreadDoesBothOnItself()
{
    class Where : public Script
    {
    public:
        using Script::Script;
        bool wait() override
        {
            thread = QThread::currentThread();
            return Script::wait();
        }
        QThread *thread = nullptr;
    };
    const auto schedule = QSharedPointer<Where>::create(Answers{true});
    QThread *ranOn = nullptr;
    Runner runner(activity(schedule, [&] {
        ranOn = QThread::currentThread();
        return true;
    }));
    QVERIFY(runner.runsOut());
    QCOMPARE(ranOn, &runner.thread());
    QCOMPARE(schedule->thread, &runner.thread());
}

void tst_Activity::aThreadSharesItsActivityUntilItsOwnEnd()
{
    auto shared = activity(script(Answers{true}));
    const QWeakPointer<ZScheduledActivity> weak = shared;
    {
        ZSchedulerThread thread(std::move(shared));
        QVERIFY(weak);
        thread.start();
        QVERIFY(thread.wait(LongTime));
        QVERIFY(weak);
    }
    QVERIFY(!weak);
}

void tst_Activity::aThreadMayEndWithoutHavingStarted()
{
    QStringList diary;
    auto shared = activity(script(Answers{true}, &diary));
    const QWeakPointer<ZScheduledActivity> weak = shared;
    delete new ZSchedulerThread(std::move(shared));
    QVERIFY(!weak);
    QVERIFY(diary.isEmpty());
}

void tst_Activity::anActivityOutlivesItsThread()
{
    auto schedule = script(Answers{});
    const QWeakPointer<ZSchedule> weak = schedule;
    auto shared = activity(std::move(schedule));
    {
        Runner runner(shared);
        QVERIFY(runner.runsOut());
    }
    QCOMPARE(shared->name(), QStringLiteral("script"));
    shared.clear();
    QVERIFY(!weak); // lived as long as its activity
}

void tst_Activity::aThreadIgnoresInterruption()
{
    QSemaphore running;
    QSemaphore leave;
    int runs = 0;
    Runner runner(activity(script(Answers{true, true, true}), [&] {
        ++runs;
        running.release();
        return leave.tryAcquire(1, LongTime);
    }));
    runner.start();
    QVERIFY(running.tryAcquire(1, LongTime));
    runner.thread().requestInterruption();
    leave.release(3);
    QVERIFY(runner.ended());
    QCOMPARE(runs, 3);
}

void tst_Activity::cancelBeforeTheStartLeavesNoRun()
{
    int runs = 0;
    const auto shared = activity(every(1), [&] { return ++runs < 3; });
    Runner runner(shared);
    shared->cancel();
    QVERIFY(runner.runsOut());
    QCOMPARE(runs, 0);
}

void tst_Activity::cancelWhileWaitingEndsWithoutAnotherRun()
{
    /// Says when it waits.
    class Said : public ZPeriodicSchedule
    {
    public:
        using ZPeriodicSchedule::ZPeriodicSchedule;
        bool wait() override
        {
            waiting.release();
            return ZPeriodicSchedule::wait();
        }
        QSemaphore waiting;
    };
    const auto schedule = QSharedPointer<Said>::create(TenMinutes);
    int runs = 0;
    const auto shared = activity(schedule, [&] { return ++runs < 3; });
    Runner runner(shared);
    runner.start();
    QVERIFY(schedule->waiting.tryAcquire(1, LongTime));
    shared->cancel();
    QVERIFY(runner.ended());
    QCOMPARE(runs, 0);
}

void tst_Activity::cancelWhileRunningEndsAfterThatRun()
{
    QSemaphore running;
    QSemaphore leave;
    int finished = 0;
    const auto shared = activity(every(1), [&] {
        running.release();
        leave.tryAcquire(1, LongTime);
        return ++finished < 10;
    });
    Runner runner(shared);
    runner.start();
    QVERIFY(running.tryAcquire(1, LongTime));
    shared->cancel();
    QVERIFY(runner.thread().isRunning());
    leave.release(10);
    QVERIFY(runner.ended());
    QCOMPARE(finished, 1);
}

void tst_Activity::cancelAfterTheEndChangesNothing()
{
    int runs = 0;
    const auto shared = activity(every(1), [&] { return ++runs < 2; });
    Runner runner(shared);
    QVERIFY(runner.runsOut());
    shared->cancel();
    QCOMPARE(runs, 2);
    QVERIFY(runner.thread().isFinished());
}

void tst_Activity::aCallWithoutRepeatIsMadeOnce_data()
{
    QTest::addColumn<bool>("handled");
    QTest::newRow("handled") << true;
    QTest::newRow("not handled") << false;
}

void tst_Activity::aCallWithoutRepeatIsMadeOnce()
{
    constexpr int Period = 50;
    QFETCH(bool, handled);
    Bus bus;
    bus.m_answers = {handled};
    Runner runner(QSharedPointer<ZDbusActivity>::create(every(Period), &bus, url("//w"), false));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runner.runsOut());
    QVERIFY(timer.elapsed() >= Period - 1); // when its schedule says so, not before
    QCOMPARE(bus.m_urls.size(), 1);
}

void tst_Activity::aCallIsRepeatedUntilNobodyHandlesIt()
{
    ZDefaultDbus bus;
    int calls = 0;
    const auto endpoint = QSharedPointer<Endpoint>::create([&] { return ++calls < 5; });
    bus.bind0(url("//w"), endpoint);
    Runner runner(QSharedPointer<ZDbusActivity>::create(every(1), &bus, url("//w/x"), true));
    QVERIFY(runner.runsOut());
    QCOMPARE(calls, 5);
}

void tst_Activity::aCallIsRepeatedUntilItsEndpointIsGone()
{
    ZDefaultDbus bus;
    QSemaphore called;
    auto endpoint = QSharedPointer<Endpoint>::create([&] {
        called.release();
        return true;
    });
    bus.bind0(url("//w"), endpoint);
    Runner runner(QSharedPointer<ZDbusActivity>::create(every(1), &bus, url("//w"), true));
    runner.start();
    QVERIFY(called.tryAcquire(3, LongTime));
    QVERIFY(runner.thread().isRunning());
    endpoint.clear();
    QVERIFY(runner.ended());
    QVERIFY(!bus.find0(url("//w"))); // the last call found it dead
}

void tst_Activity::aCallIsMadeOnTheThread()
{
    Bus bus;
    Runner runner(QSharedPointer<ZDbusActivity>::create(every(1), &bus, url("//w"), false));
    QVERIFY(runner.runsOut());
    QCOMPARE(bus.m_thread, &runner.thread());
}

QTEST_GUILESS_MAIN(tst_Activity)

#include "tst_activity.moc"
