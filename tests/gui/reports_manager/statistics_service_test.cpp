// The statistics model as the page creates it, reading the stand-in product service: the
// sandbox row, counts beyond 32 bits, and a lost connection that must show nothing.

#include <QAbstractItemModelTester>
#include <QtTest>

#include "gui/reports_manager/statistics_provider_model.h"
#include "standin_connection.h"

using qel::gui::StatisticsProviderModel;

class StatisticsServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_standin = std::make_unique<vorn::test::StandinConnection>("empty"); }
    void cleanupTestCase() { m_standin.reset(); }
    void rows_data();
    void rows();
    void lostConnectionShowsNothing();

private:
    std::unique_ptr<vorn::test::StandinConnection> m_standin;
};

void StatisticsServiceTest::rows_data() {
    QTest::addColumn<int>("component");
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("sandbox");
    QTest::addColumn<int>("rows");
    QTest::newRow("file protection, sandbox active")
        << int(StatisticsProviderModel::OAS) << "File_Threat_Protection" << true << 12;
    QTest::newRow("file protection, sandbox inactive")
        << int(StatisticsProviderModel::OAS) << "File_Threat_Protection" << false << 11;
    QTest::newRow("scan tasks, sandbox active")
        << int(StatisticsProviderModel::ODS) << "Scan_My_Computer" << true << 12;
    QTest::newRow("scan tasks, sandbox inactive")
        << int(StatisticsProviderModel::ODS) << "Scan_My_Computer" << false << 11;
}

// Guards the default source: the model reads the service's counters and its sandbox state,
// and carries a count beyond 32 bits whole.
void StatisticsServiceTest::rows() {
    QFETCH(int, component);
    QFETCH(QString, task);
    QFETCH(bool, sandbox);
    QFETCH(int, rows);
    m_standin->Ctl({"sandbox", sandbox ? "active" : "inactive"});
    m_standin->Ctl({"counter", task.toStdString(), "0", "5000000007"});
    m_standin->Ctl({"counter", task.toStdString(), "11", "9"});
    StatisticsProviderModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setComponentId(StatisticsProviderModel::StatisticID(component));
    QVERIFY(QTest::qWaitFor([&model] { return model.Settled(); }, 20000));  // its worker's load
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(model.data(model.index(0), StatisticsProviderModel::statValue).toULongLong(), 5000000007ULL);
    if (rows == 12) QCOMPARE(model.data(model.index(11), StatisticsProviderModel::statValue).toULongLong(), 9ULL);
}

// Guards a load without a connection: no rows of zeros, and the model stays usable.
void StatisticsServiceTest::lostConnectionShowsNothing() {
    StatisticsProviderModel model;
    model.setComponentId(StatisticsProviderModel::OAS);
    QVERIFY(QTest::qWaitFor([&model] { return model.Settled(); }, 20000));  // its worker's load
    QVERIFY(model.rowCount() >= 11);
    qel::gui::SetRemoteLocatorSource({});
    model.loadStatistics();
    QVERIFY(QTest::qWaitFor([&model] { return model.Settled(); }, 20000));  // its worker's load
    QCOMPARE(model.rowCount(), 0);
    m_standin->Connect();
    model.loadStatistics();
    QVERIFY(QTest::qWaitFor([&model] { return model.Settled(); }, 20000));  // its worker's load
    QVERIFY(model.rowCount() >= 11);
}

QTEST_GUILESS_MAIN(StatisticsServiceTest)
#include "statistics_service_test.moc"
