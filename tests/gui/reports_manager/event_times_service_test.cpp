// Event times from anywhere in the range the service can send, read the way the reports page
// reads them: the list's row, the details pane's date row and title, and the oldest stored time,
// which decides whether the period can step back.

#include <QAbstractItemModelTester>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "counting_allocator.h"
#include "gui/common/detached_work.h"
#include "gui/reports_manager/events_list_model.h"
#include "map_service_locator.h"
#include "pattern_translator.h"
#include "recording_tracer.h"
#include "standin_connection.h"

using qel::gui::DetailedEventInfo;
using qel::gui::EventModel;
using qel::gui::EventsListModel;

namespace {

constexpr int kWait = 20000;
constexpr qulonglong kSystemAudit = 0;

}  // namespace

class EventTimesServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The expected texts are UTC times.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        QCoreApplication::installTranslator(&m_translator);
        m_root.Add(ura::IAllocator::iid, &m_allocator);
        m_root.Add(ura::ITracer::iid, &m_tracer);
    }
    void cleanupTestCase() {
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
    }
    void shownAsTheirYearOrCorrupted_data();
    void shownAsTheirYearOrCorrupted();

private:
    vorn::test::CountingAllocator m_allocator;
    vorn::test::RecordingTracer m_tracer;
    vorn::test::MapServiceLocator m_root;
    vorn::test::PatternTranslator m_translator;
};

void EventTimesServiceTest::shownAsTheirYearOrCorrupted_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("olderPeriods");
    QTest::newRow("the epoch") << qint64(0) << "1970-01-01 00:00" << true;
    QTest::newRow("the second before the epoch") << qint64(-1) << "1969-12-31 23:59" << true;
    QTest::newRow("the last second of 9999") << qint64(253402300799) << "9999-12-31 23:59" << false;
    QTest::newRow("ten to the twelfth") << qint64(1000000000000) << "33658-09-27 01:46" << false;
    QTest::newRow("the largest time") << qint64(INT64_MAX) << "<CORRUPTED>" << false;
    QTest::newRow("the smallest time") << qint64(INT64_MIN) << "<CORRUPTED>" << true;
}

// Guards the time of a stored event far from now: seconds multiplied into ticks before they were
// broken down overflowed (a sanitizer stop; "-24797-05-02 20:10" shown for 10^12, "1969-12-31
// 23:59" for the largest time), and so did the oldest stored time at construction. The real year
// is shown; a year the calendar record cannot hold shows as corrupted, as other unreadable values
// do. A time after every period leaves no older period to step back to.
// deviation: a time that cannot be broken down shows "<CORRUPTED>" rather than failing the row's
// texts, and an oldest time beyond the tick range is held at its end.
void EventTimesServiceTest::shownAsTheirYearOrCorrupted() {
    QFETCH(qint64, seconds);
    QFETCH(QString, shown);
    QFETCH(bool, olderPeriods);
    // Each row its own store, so its event is also the oldest one.
    vorn::test::StandinConnection standin("empty");
    standin.Ctl({"inject", "0", "date=" + std::to_string(seconds)});

    EventsListModel model(EventsListModel::Locators{&m_root, [] { return qel::gui::GetRemoteServiceLocator(); }},
                          nullptr, nullptr, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Today's range, chosen before the oldest stored time has come from the worker: compared
    // with it once it comes.
    model.changePeriod(0, EventsListModel::Day);
    QTRY_COMPARE_WITH_TIMEOUT(model.canBePeriodDecreased(), olderPeriods, kWait);

    model.changePeriod(0, EventsListModel::All);
    model.setEventSource(kSystemAudit);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isDataLoading(), kWait);
    QCOMPARE(model.rowCount(), 1);
    const auto row = model.data(model.index(0), EventsListModel::event).value<DetailedEventInfo>();
    QCOMPARE(row.date, shown);

    EventModel* details = model.eventModel();
    details->setCurrentEventIdx(0);
    QVERIFY(details->hasInfo());
    QCOMPARE(details->data(details->index(1), EventModel::field).toString(), QStringLiteral("reports-Date:"));
    QCOMPARE(details->data(details->index(1), EventModel::description).toString(), shown);
    QVERIFY2(details->title().startsWith(shown + QStringLiteral(" | ")), qPrintable(details->title()));

    // The oldest time was read before the first page, on the same worker: a range chosen now
    // compares with it at once.
    model.changePeriod(0, EventsListModel::Day);
    QCOMPARE(model.canBePeriodDecreased(), olderPeriods);
}

QTEST_GUILESS_MAIN(EventTimesServiceTest)
#include "event_times_service_test.moc"
