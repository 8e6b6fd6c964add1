// The details of events the stand-in service raises by itself, read the way the reports page
// reads them: a task run on the service's stepped clock, then the list and its details pane.

#include <QAbstractItemModelTester>
#include <QtTest>
#include <map>
#include <set>

#include "counting_allocator.h"
#include "gui/reports_manager/events_list_model.h"
#include "map_service_locator.h"
#include "pattern_translator.h"
#include "recording_tracer.h"
#include "standin_connection.h"

using qel::gui::EventModel;
using qel::gui::EventsListModel;

namespace {

constexpr int kWait = 20000;
constexpr qulonglong kScanTasks = 13;

// Label -> every value it showed, over all rows of the list.
using Shown = std::map<QString, std::multiset<QString>>;

}  // namespace

class EventDetailsServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QCoreApplication::installTranslator(&m_translator);
        m_root.Add(ura::IAllocator::iid, &m_allocator);
        m_root.Add(ura::ITracer::iid, &m_tracer);
        m_standin = std::make_unique<vorn::test::StandinConnection>("empty");
    }
    void cleanupTestCase() { m_standin.reset(); }
    void enumerationFieldsReadInWords();

private:
    std::unique_ptr<vorn::test::StandinConnection> m_standin;
    vorn::test::CountingAllocator m_allocator;
    vorn::test::RecordingTracer m_tracer;
    vorn::test::MapServiceLocator m_root;
    vorn::test::PatternTranslator m_translator;
};

// Guards the task states, detection types and sources of the service's own events: they came
// as numbers ("6" for Stopped, "1" for Virus) while the service sent them in another integer
// kind than the details read.
void EventDetailsServiceTest::enumerationFieldsReadInWords() {
    m_standin->Ctl({"clock", "stepped"});
    m_standin->Ctl({"start", "Scan_My_Computer"});
    m_standin->Ctl({"step", "60"});  // the full scan finds all it finds and ends

    EventsListModel model(EventsListModel::Locators{&m_root, [] { return qel::gui::GetRemoteServiceLocator(); }},
                          nullptr, nullptr, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.changePeriod(0, EventsListModel::All);
    model.setEventSource(kScanTasks);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isDataLoading(), kWait);
    QVERIFY(model.rowCount() > 0);

    EventModel* details = model.eventModel();
    Shown shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        details->setCurrentEventIdx(row);
        QVERIFY2(details->hasInfo(), qPrintable(QStringLiteral("no details for row %1").arg(row)));
        for (int field = 0; field < details->rowCount(); ++field) {
            const QModelIndex index = details->index(field);
            shown[details->data(index, EventModel::field).toString()].insert(
                details->data(index, EventModel::description).toString());
        }
    }
    const std::set<QString> states{QStringLiteral("reports-Starting"), QStringLiteral("reports-Started"),
                                   QStringLiteral("reports-Stopped")};
    for (const char* label : {"reports-Current task state:", "reports-Previos task state:"}) {
        const std::multiset<QString>& values = shown[QString::fromLatin1(label)];
        QVERIFY2(!values.empty(), label);
        for (const QString& value : values) QVERIFY2(states.count(value) == 1, qPrintable(label + (": " + value)));
    }
    QCOMPARE(shown[QStringLiteral("reports-Current task state:")].count(QStringLiteral("reports-Stopped")),
             std::size_t(1));
    QCOMPARE(shown[QStringLiteral("reports-Detect type:")],
             (std::multiset<QString>{QStringLiteral("reports-Virus"), QStringLiteral("reports-Trojan"),
                                     QStringLiteral("reports-Adware")}));
    QCOMPARE(shown[QStringLiteral("reports-Detect source:")],
             (std::multiset<QString>{QStringLiteral("reports-local database"), QStringLiteral("reports-local database"),
                                     QStringLiteral("reports-local database")}));
}

QTEST_GUILESS_MAIN(EventDetailsServiceTest)
#include "event_details_service_test.moc"
