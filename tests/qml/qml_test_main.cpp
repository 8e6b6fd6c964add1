// The Qt Quick Test runner: a widget application with the program's resources, QML types and
// fonts, and fake context objects in place of the shell's. Each tst_*.qml is run by its own
// CTest entry (-input).

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "gui/common/product_connection.h"
#include "gui/vorn_gui/qml_fonts.h"
#include "gui/vorn_gui/qt_environment.h"
#include "tests/qml/fake_context.h"

namespace qel::gui::test {

namespace {

// The interface language, "en" unless VORN_TEST_LANGUAGE names another.
QString TestLanguage() {
    const QString language = qEnvironmentVariable("VORN_TEST_LANGUAGE");
    return language.isEmpty() ? QStringLiteral("en") : language;
}

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Fresh fakes for every test file, owned by its engine.
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("localSettings"), new FakeLocalSettings(engine));
        context->setContextProperty(QStringLiteral("urlHelper"), new FakeUrlHelper(engine));
        context->setContextProperty(QStringLiteral("serviceConnection"), new FakeServiceConnection(engine));
        context->setContextProperty(QStringLiteral("signalBridge"), new FakeSignalBridge(engine));
        context->setContextProperty(QStringLiteral("language"), TestLanguage());
        context->setContextProperty(QStringLiteral("notLocalizedApplicationName"), QStringLiteral("Vorn 12.3"));
        context->setContextProperty(QStringLiteral("organizationCopyright"), QStringLiteral("(c) Ornaveld"));
        context->setContextProperty(QStringLiteral("onlineHelpLink"), QStringLiteral("online_help&helpid=index"));
        context->setContextProperty(QStringLiteral("isTrayOnly"), true);
        context->setContextProperty(QStringLiteral("productName"), QStringLiteral("vorn"));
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
    qmlRegisterUncreatableMetaObject(qel::gui::UserRole::staticMetaObject, "yr.qt.userRoles", 1, 0, "UserRoles",
                                     QStringLiteral("instance of this class cannot be created"));
    qel::gui::test::Setup setup;
    return quick_test_main_with_setup(argc, argv, "vorn_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "qml_test_main.moc"
