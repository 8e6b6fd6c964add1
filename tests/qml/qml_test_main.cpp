// The Qt Quick Test runner: a widget application with the program's resources, QML types and
// fonts, and fake context objects in place of the shell's. Each tst_*.qml is run by its own
// CTest entry (-input).

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>
#include <memory>

#include "gui/vorn_gui/eager_incubation.h"
#include "gui/vorn_gui/qml_types.h"
#include "gui/vorn_gui/qt_environment.h"
#include "tests/support/qt_leak_check.h"
#include "tests/qml/fake_context.h"

namespace qel::gui::test {

namespace {

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Fresh fakes for every test file, owned by its engine.
        SetFakeShellContext(engine, new FakeServiceConnection(engine));
        vorn::test::AddLeakProbe(engine);
        // As the program makes its objects, before the test file's window sets its own way.
        m_incubation = std::make_unique<EagerIncubation>(engine);
    }

private:
    std::unique_ptr<EagerIncubation> m_incubation;
};

}  // namespace
}  // namespace qel::gui::test

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(qml);
    qel::gui::AdjustQtEnvironment();
    int code = 0;
    {
        QApplication application(argc, argv);
        const vorn::test::QtTextureWatch textures;
        QQuickStyle::setStyle(QStringLiteral("Default"));
        // The fake models come from the fakes folder on the import path (and the pop-ups' from
        // fake_popup_events_model.cpp).
        qel::gui::RegisterInterfaceTypes(qel::gui::test::TestLanguage());
        qel::gui::test::Setup setup;
        code = quick_test_main_with_setup(argc, argv, "vorn_qml", QUICK_TEST_SOURCE_DIR, &setup);
    }
    // Once the application has gone, with everything it owns (qt_leak_check.h).
    if (vorn::test::LeaksFoundNow() && code == 0) code = 1;
    return code;
}

#include "qml_test_main.moc"
