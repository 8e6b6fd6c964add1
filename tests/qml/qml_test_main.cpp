// The Qt Quick Test runner: a widget application with the program's resources, QML types and
// fonts, and fake context objects in place of the shell's. Each tst_*.qml is run by its own
// CTest entry (-input).

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "gui/backup_manager/selected_rows_model.h"
#include "gui/common/product_connection.h"
#include "gui/vorn_gui/modal_windows.h"
#include "gui/vorn_gui/qml_fonts.h"
#include "gui/vorn_gui/qml_repaint.h"
#include "gui/vorn_gui/qt_environment.h"
#include "gui/vorn_gui/window_fit.h"
#include "tests/qml/fake_context.h"

namespace qel::gui::test {

namespace {

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Fresh fakes for every test file, owned by its engine.
        SetFakeShellContext(engine, new FakeServiceConnection(engine));
    }
};

}  // namespace
}  // namespace qel::gui::test

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(qml);
    qel::gui::AdjustQtEnvironment();
    QApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Default"));
    qel::gui::RegisterFontsSingleton(qel::gui::test::TestLanguage());
    qel::gui::RegisterRepaintSingleton();
    qel::gui::WindowFit::RegisterQmlType();
    qel::gui::ModalWindows::RegisterQmlType();
    qmlRegisterUncreatableMetaObject(qel::gui::UserRole::staticMetaObject, "yr.qt.userRoles", 1, 0, "UserRoles",
                                     QStringLiteral("instance of this class cannot be created"));
    // The real proxy over the fake storage model.
    qel::gui::SelectedRowsModel::RegisterQmlType();
    qel::gui::test::Setup setup;
    return quick_test_main_with_setup(argc, argv, "vorn_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "qml_test_main.moc"
