// The fixed list of report sources: row number and id agree, groups come in page order, and
// an unknown role is refused without an exception.

#include "gui/reports_manager/components_info_model.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include "gui/reports_manager/reports_data_types.h"
#include "gui/reports_manager/statistics_provider_model.h"
#include "trace_capture.h"

using qel::gui::ComponentsInfoModel;

class ComponentsInfoModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
    void unknownRoleIsTracedNotThrown();
    void roleNames();
    void creatableFromQml();
};

void ComponentsInfoModelTest::rows_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("group");
    QTest::newRow("system audit has no group, not \"0\"") << 0 << QString();
    QTest::newRow("firewall monitors") << 3 << QStringLiteral("1");
    QTest::newRow("last monitoring row") << 12 << QStringLiteral("1");
    QTest::newRow("first on-demand row") << 13 << QStringLiteral("2");
    QTest::newRow("integrity check on demand") << 15 << QStringLiteral("2");
    QTest::newRow("detection and response") << 16 << QStringLiteral("3");
    QTest::newRow("last row") << 17 << QStringLiteral("3");
}

// Guards the page's use of an id as a row index and the section order by group.
void ComponentsInfoModelTest::rows() {
    QFETCH(int, row);
    QFETCH(QString, group);
    ComponentsInfoModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 18);
    const QModelIndex index = model.index(row);
    const QVariant id = model.data(index, ComponentsInfoModel::componentId);
    QCOMPARE(id.userType(), static_cast<int>(QMetaType::ULongLong));
    QCOMPARE(id.toULongLong(), static_cast<qulonglong>(row));
    const QVariant groupValue = model.data(index, ComponentsInfoModel::groupId);
    QCOMPARE(groupValue.userType(), static_cast<int>(QMetaType::QString));
    QCOMPARE(groupValue.toString(), group);
}

// Guards against an unknown role escaping as an exception from data().
void ComponentsInfoModelTest::unknownRoleIsTracedNotThrown() {
    vorn::test::TraceCapture capture;
    ComponentsInfoModel model;
    QVERIFY(!model.data(model.index(4), ComponentsInfoModel::componentId + 1).isValid());
    QVERIFY(capture.At(300).size() == 1);
    QCOMPARE(QString::fromStdString(capture.At(300).front()), QStringLiteral("GetInfoByRolemap::at"));
    QVERIFY(!model.getStatisticModel().isValid());
}

void ComponentsInfoModelTest::roleNames() {
    ComponentsInfoModel model;
    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(names.size(), 2);
    QCOMPARE(names.value(257), QByteArray("groupId"));
    QCOMPARE(names.value(258), QByteArray("componentId"));
}

// Guards the module name, version and type names the reports page imports.
void ComponentsInfoModelTest::creatableFromQml() {
    qel::gui::RegisterReportsDataTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import yr.qt.application.reportsData 1.0\nComponentsInfoModel {}", QUrl());
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* model = qobject_cast<ComponentsInfoModel*>(object.data());
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 18);

    // The statistics view names its component by the enumeration, from QML.
    QQmlComponent statistics(&engine);
    statistics.setData(
        "import yr.qt.application.reportsData 1.0\n"
        "StatisticsProviderModel { componentId: StatisticsProviderModel.ODS }",
        QUrl());
    QScopedPointer<QObject> created(statistics.create());
    QVERIFY2(created, qPrintable(statistics.errorString()));
    auto* statisticsModel = qobject_cast<qel::gui::StatisticsProviderModel*>(created.data());
    QVERIFY(statisticsModel);
    QCOMPARE(statisticsModel->componentId(), qel::gui::StatisticsProviderModel::ODS);
}

QTEST_GUILESS_MAIN(ComponentsInfoModelTest)
#include "components_info_model_test.moc"
