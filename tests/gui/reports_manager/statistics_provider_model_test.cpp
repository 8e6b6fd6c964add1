// The scan statistics rows from a fake counter source: row order and the sandbox row, counts
// beyond 32 bits, and failed loads that must show nothing rather than zeros.

#include "gui/reports_manager/statistics_provider_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "gui/common/detached_work.h"
#include "trace_capture.h"

using qel::gui::StatisticsProviderModel;

namespace {

enum class Answer { Ok, Negative, One, Raises };

// Answers with counters 1000 + field, the first one beyond 32 bits.
class FakeStatistics final : public qel::gui::IScanStatisticsSource {
public:
    ura::result_t GetTaskStatistics(const ura::types::string16_t& taskName, qel::OxsStatistic& out) override {
        askedTask = taskName.compare(u"File_Threat_Protection") == 0;
        return Fill(out.counters);
    }
    ura::result_t GetOnDemandTasksStatistic(qel::ScanStatistic& out) override { return Fill(out); }
    ura::result_t IsCloudSandboxActive() override { return sandbox; }

    Answer answer = Answer::Ok;
    ura::result_t sandbox = 1;
    bool askedTask = false;

private:
    ura::result_t Fill(qel::ScanStatistic& out) const {
        if (answer == Answer::Raises) throw std::runtime_error("No connection to product");
        for (int i = 0; i < 12; ++i) out.counters[i] = 1000 + i;
        out.counters[0] = 0x100000005LL;
        return answer == Answer::Ok ? ura::sOk : answer == Answer::One ? ura::sFalse : ura::errors::eUnspecified;
    }
};

// Until the model's loads have come back from its worker and are published.
bool Settle(const StatisticsProviderModel& model) {
    return QTest::qWaitFor([&model] { return model.Settled(); }, 20000);
}

// A source that holds each read until the test lets it go (or a minute passes), as a slow
// service: longer than a loaded machine can set a test's two looks at it apart.
class HeldStatistics final : public qel::gui::IScanStatisticsSource {
public:
    ura::result_t GetTaskStatistics(const ura::types::string16_t&, qel::OxsStatistic& out) override {
        return Hold(out.counters);
    }
    ura::result_t GetOnDemandTasksStatistic(qel::ScanStatistic& out) override { return Hold(out); }
    ura::result_t IsCloudSandboxActive() override { return 1; }

    // True while a read waits to be let go.
    bool Holding() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_holding;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    ura::result_t Hold(qel::ScanStatistic& out) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_holding = true;
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
        m_holding = false;
        for (int i = 0; i < 12; ++i) out.counters[i] = i;
        return ura::sOk;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
};

}  // namespace

Q_DECLARE_METATYPE(Answer)

class StatisticsProviderModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
    void failedLoadShowsNothing_data();
    void failedLoadShowsNothing();
    void invalidComponentKeepsRows();
    void guiThreadNeverWaitsForAHeldLoad();
    void closeWhileLoadHeld();
};

void StatisticsProviderModelTest::rows_data() {
    QTest::addColumn<int>("component");
    QTest::addColumn<int>("sandbox");
    QTest::addColumn<int>("rows");
    QTest::newRow("file protection, no sandbox") << int(StatisticsProviderModel::OAS) << 1 << 11;
    QTest::newRow("file protection, sandbox active") << int(StatisticsProviderModel::OAS) << 0 << 12;
    QTest::newRow("scan tasks, sandbox status failed") << int(StatisticsProviderModel::ODS) << int(0x80000045) << 11;
    QTest::newRow("scan tasks, sandbox active") << int(StatisticsProviderModel::ODS) << 0 << 12;
}

// Guards the field order, the optional twelfth row and the 64-bit count, delivered in one reset.
void StatisticsProviderModelTest::rows() {
    QFETCH(int, component);
    QFETCH(int, sandbox);
    QFETCH(int, rows);
    auto source = std::make_shared<FakeStatistics>();
    source->sandbox = sandbox;
    StatisticsProviderModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetStatisticsSource(source);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &StatisticsProviderModel::componentIdChanged);
    model.setComponentId(static_cast<StatisticsProviderModel::StatisticID>(component));
    QVERIFY(Settle(model));
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.rowCount(), rows);
    if (component == StatisticsProviderModel::OAS) QVERIFY(source->askedTask);
    const QVariant first = model.data(model.index(0), StatisticsProviderModel::statValue);
    // deviation: the count reaches QML as its decimal text; a number role would become a
    // JavaScript double there and lose the digits above 2^53.
    QCOMPARE(first.userType(), static_cast<int>(QMetaType::QString));
    QCOMPARE(first.toString(), QStringLiteral("4294967301"));
    QCOMPARE(model.data(model.index(3), StatisticsProviderModel::statName).toString(),
             QStringLiteral("statistic-malicious objects:"));
    QCOMPARE(model.data(model.index(10), StatisticsProviderModel::statValue).toULongLong(), Q_UINT64_C(1010));
    if (rows == 12) {
        QCOMPARE(model.data(model.index(11), StatisticsProviderModel::statName).toString(),
                 QStringLiteral("statistic-cloud sandbox objects:"));
        QCOMPARE(model.data(model.index(11), StatisticsProviderModel::statValue).toULongLong(), Q_UINT64_C(1011));
    }
    // The same value again still reloads and notifies.
    model.setComponentId(static_cast<StatisticsProviderModel::StatisticID>(component));
    QVERIFY(Settle(model));
    QCOMPARE(resets.count(), 2);
    QCOMPARE(changed.count(), 2);
}

void StatisticsProviderModelTest::failedLoadShowsNothing_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("hasSource");
    QTest::newRow("negative answer") << Answer::Negative << true;
    QTest::newRow("actions caught an exception (1)") << Answer::One << true;
    QTest::newRow("no connection, raised") << Answer::Raises << true;
    QTest::newRow("no source at all") << Answer::Ok << false;
}

// Guards against a failed load showing a block of zeros (or stale counts) as if it were real.
void StatisticsProviderModelTest::failedLoadShowsNothing() {
    QFETCH(Answer, answer);
    QFETCH(bool, hasSource);
    auto source = std::make_shared<FakeStatistics>();
    StatisticsProviderModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetStatisticsSource(source);
    model.setComponentId(StatisticsProviderModel::ODS);
    QVERIFY(Settle(model));
    QCOMPARE(model.rowCount(), 11);
    source->answer = answer;
    if (!hasSource) model.SetStatisticsSource(nullptr);
    vorn::test::TraceCapture capture;
    model.loadStatistics();
    QVERIFY(Settle(model));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!capture.At(300).empty());
    QVERIFY(QString::fromStdString(capture.At(300).front()).startsWith(QStringLiteral("Cannot load ODS statistics")));
}

// Guards a write of a non-component: rows stay, the failure is traced, the change is notified.
void StatisticsProviderModelTest::invalidComponentKeepsRows() {
    StatisticsProviderModel model;
    model.SetStatisticsSource(std::make_shared<FakeStatistics>());
    vorn::test::TraceCapture capture;
    model.loadStatistics();
    QVERIFY(Settle(model));
    QCOMPARE(model.rowCount(), 0);
    model.setComponentId(StatisticsProviderModel::OAS);
    QVERIFY(Settle(model));
    QSignalSpy changed(&model, &StatisticsProviderModel::componentIdChanged);
    model.setComponentId(StatisticsProviderModel::UNDEFINED);
    QVERIFY(Settle(model));
    QCOMPARE(model.rowCount(), 11);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<StatisticsProviderModel::StatisticID>(), StatisticsProviderModel::UNDEFINED);
    QCOMPARE(capture.At(300), (std::vector<std::string>{"Invalid m_componentId: 2", "Invalid m_componentId: 2"}));
    QVERIFY(!model.data(model.index(0), StatisticsProviderModel::statValue + 1).isValid());
}

// The Reports page opens while the service holds the counters' read: the write of componentId
// returns at once and the rows come with the answer. Before, the write returned only with it.
void StatisticsProviderModelTest::guiThreadNeverWaitsForAHeldLoad() {
    auto source = std::make_shared<HeldStatistics>();
    StatisticsProviderModel model;
    model.SetStatisticsSource(source);
    model.setComponentId(StatisticsProviderModel::ODS);
    QTRY_VERIFY2_WITH_TIMEOUT(source->Holding(), "the GUI thread was not back while the source held the read", 20000);
    QVERIFY(!model.Settled());
    QCOMPARE(model.rowCount(), 0);
    source->Release();
    QVERIFY(Settle(model));
    QCOMPARE(model.rowCount(), 11);
}

// Closing the page while its load waits: the destructor returns at once, and the load ends
// alone holding its source; what it read is dropped (the sanitizer watches the rest).
void StatisticsProviderModelTest::closeWhileLoadHeld() {
    auto source = std::make_shared<HeldStatistics>();
    auto model = std::make_unique<StatisticsProviderModel>();
    model->SetStatisticsSource(source);
    model->setComponentId(StatisticsProviderModel::OAS);
    QTRY_VERIFY2_WITH_TIMEOUT(source->Holding(), "the load never reached the source", 20000);
    model.reset();
    QVERIFY2(source->Holding(), "the destructor waited for the held load");
    std::weak_ptr<HeldStatistics> watched = source;
    source->Release();
    source.reset();
    QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::seconds(20)), "the closed page's load never ended");
    QVERIFY2(watched.expired(), "the ended load kept its source");
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(StatisticsProviderModelTest)
#include "statistics_provider_model_test.moc"
