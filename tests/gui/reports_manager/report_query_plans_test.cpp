// The store queries the reports list sends, taken from the list itself for every source and
// period, first page and next page, newest and oldest first: the stand-in's store must answer
// each by walking only what the page needs, never a whole table or index and never sorting a
// whole period.

#include <stdlib.h>

#include <QtTest>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "event_store.h"
#include "gui/reports_manager/background_event_loader.h"
#include "gui/reports_manager/events_list_model.h"
#include "map_service_locator.h"
#include "pattern_translator.h"
#include "recording_tracer.h"

using qel::gui::EventsListModel;
using qel::gui::QEventList;
using qel::gui::QReportsActions;

class ReportQueryPlansTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyPageWalksOnlyWhatItNeeds_data();
    void everyPageWalksOnlyWhatItNeeds();

private:
    vorn::test::CountingAllocator m_allocator;
    vorn::test::RecordingTracer m_tracer;
    vorn::test::MapServiceLocator m_root;
    vorn::test::PatternTranslator m_translator;
    std::string m_folder;
    std::unique_ptr<product_service::EventStore> m_store;
};

void ReportQueryPlansTest::initTestCase() {
    QCoreApplication::installTranslator(&m_translator);
    m_root.Add(ura::IAllocator::iid, &m_allocator);
    m_root.Add(ura::ITracer::iid, &m_tracer);
    std::string pattern = QDir::tempPath().toStdString() + "/report-plans-XXXXXX";
    QVERIFY(::mkdtemp(pattern.data()));
    m_folder = pattern;
    m_store = std::make_unique<product_service::EventStore>(m_folder + "/events.db", true);
}

void ReportQueryPlansTest::cleanupTestCase() {
    m_store.reset();
    std::filesystem::remove_all(m_folder);
}

void ReportQueryPlansTest::everyPageWalksOnlyWhatItNeeds_data() {
    QTest::addColumn<qulonglong>("component");
    // By component id: the audit's list of event types, task ids, task types, and the AEP
    // detections, which the list filters itself from every event of the period.
    static const char* const kSources[] = {"0 system audit",
                                           "1 anti-cryptor",
                                           "2 integrity monitoring",
                                           "3 firewall",
                                           "4 web threats",
                                           "5 application control",
                                           "6 device control",
                                           "7 removable drives",
                                           "8 network threats",
                                           "9 behavior detection",
                                           "10 AEP",
                                           "11 file anti-malware",
                                           "12 web control",
                                           "13 scan tasks",
                                           "14 update",
                                           "15 integrity check",
                                           "16 EDR",
                                           "17 MOVA EDR"};
    for (qulonglong component = 0; component < std::size(kSources); ++component)
        QTest::newRow(kSources[component]) << component;
}

void ReportQueryPlansTest::everyPageWalksOnlyWhatItNeeds() {
    QFETCH(qulonglong, component);
    // No connection: the list still builds its queries, and they come here instead.
    EventsListModel model(EventsListModel::Locators{&m_root, {}}, nullptr, nullptr, nullptr);
    QObject::disconnect(&model, &EventsListModel::loadBatch, nullptr, nullptr);
    std::vector<QReportsActions> sent;
    connect(&model, &EventsListModel::loadBatch, this,
            [&sent](const QVariant& request) { sent.push_back(request.value<QReportsActions>()); });
    // A full page back, so the list asks for the next one below its last id.
    const auto answer = [&model, &sent] {
        auto events = QSharedPointer<ura::types::vector_t<qel::Event>>::create();
        for (int i = 0; i < EventsListModel::kPageSize; ++i) {
            qel::Event& event = events->emplace_back();
            event.id = 5000 - i;
            event.eventName = 22;
            event.date = std::time(nullptr);
        }
        QEventList reply;
        reply.events = events;
        reply.generation = sent.back().generation;
        model.batchLoaded(QVariant::fromValue(reply));
    };

    const struct {
        const char* name;
        EventsListModel::EventPeriod period;
    } periods[] = {{"day", EventsListModel::Day},
                   {"week", EventsListModel::Week},
                   {"month", EventsListModel::Month},
                   {"year", EventsListModel::Year},
                   {"all", EventsListModel::All}};
    std::vector<std::string> names;
    model.setEventSource(component);
    for (const auto& period : periods) {
        if (period.period != EventsListModel::Day) model.changePeriod(0, period.period);
        QCOMPARE(sent.size(), names.size() + 1);
        names.push_back(std::string(period.name) + ", first page");
        answer();
        model.needMoreData();
        QCOMPARE(sent.size(), names.size() + 1);
        names.push_back(std::string(period.name) + ", next page");
    }

    for (std::size_t i = 0; i < sent.size(); ++i) {
        const qel::EventStoreQuery& sentQuery = sent[i].actions->Record();
        QVERIFY(!sentQuery.conditions.empty() || component == 10);
        for (const bool descending : {true, false}) {
            qel::EventStoreQuery query = sentQuery;
            query.descendingOrder = descending;
            std::vector<std::string> plan;
            std::string why;
            QVERIFY2(URA_SUCCEEDED(m_store->Explain(query, plan, &why)), why.c_str());
            QVERIFY(!plan.empty());
            std::string text;
            for (const std::string& line : plan) text += "\n  " + line;
            const std::string where = names[i] + (descending ? "" : ", oldest first") + ":" + text;
            for (const std::string& line : plan) {
                // "SCAN" walks a whole table or index; a temporary B-tree sorts all it matched.
                QVERIFY2(line.rfind("SCAN", 0) != 0, where.c_str());
                QVERIFY2(line.find("TEMP B-TREE") == std::string::npos, where.c_str());
            }
        }
    }
}

QTEST_GUILESS_MAIN(ReportQueryPlansTest)
#include "report_query_plans_test.moc"
