/*
 * Supplies the names that QML code under test expects in its root context, using fakes and fixed
 * values in place of the running application.
 */
#include "tests/qml/fake_context.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <cmath>

namespace qel::gui::test {

int FakeLocalSettings::Scaled(int length) const {
    // Rounds to the nearest pixel, halves away from zero: 5 at a scale of 1.5 is 7.5 and gives 8,
    // where a plain cast would give 7.
    return static_cast<int>(std::lround(length * m_scale));
}

QString TestLanguage() {
    const QString language = qEnvironmentVariable("VORN_TEST_LANGUAGE");
    return language.isEmpty() ? QStringLiteral("en") : language;
}

// Call this before loading QML, so the names exist when bindings are first evaluated. The context
// does not take ownership of serviceConnection; the caller keeps it alive.
void SetFakeShellContext(QQmlEngine* engine, QObject* serviceConnection) {
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("serviceConnection"), serviceConnection);
    context->setContextProperty(QStringLiteral("localSettings"), new FakeLocalSettings(engine));
    context->setContextProperty(QStringLiteral("urlHelper"), new FakeUrlHelper(engine));
    context->setContextProperty(QStringLiteral("signalBridge"), new FakeSignalBridge(engine));
    context->setContextProperty(QStringLiteral("language"), TestLanguage());
    context->setContextProperty(QStringLiteral("notLocalizedApplicationName"), QStringLiteral("Vorn 12.3"));
    context->setContextProperty(QStringLiteral("organizationCopyright"), QStringLiteral("(c) Ornaveld"));
    context->setContextProperty(QStringLiteral("onlineHelpLink"), QStringLiteral("online_help&helpid=index"));
    context->setContextProperty(QStringLiteral("isTrayOnly"), true);
    context->setContextProperty(QStringLiteral("productName"), QStringLiteral("vorn"));
}

}  // namespace qel::gui::test
