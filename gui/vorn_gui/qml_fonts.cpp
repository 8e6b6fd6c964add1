/*
 * Picks a font resource by language prefix and registers a factory for it as a QML singleton,
 * while fontconfig is directed separately through an environment variable. Registration builds
 * nothing: the engine runs the factory when QML first needs the singleton, so a font resource that
 * fails to load is reported then.
 */
#include "gui/vorn_gui/qml_fonts.h"

#include <unistd.h>

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <cstdlib>

#include "qel_common/product_paths.h"

namespace qel::gui {

QUrl FontsUrlForLanguage(const QString& language) {
    if (language.startsWith(QLatin1String("ja"))) return QUrl(QStringLiteral("qrc:/FontsJA.qml"));
    if (language.startsWith(QLatin1String("zh"))) return QUrl(QStringLiteral("qrc:/FontsZH.qml"));
    return QUrl(QStringLiteral("qrc:/Fonts.qml"));
}

void UseProductFontConfig() {
    const std::string file = qel::tools::ProductPath("/opt/ornaveld/vorn/resource/fonts/fonts.conf");
    if (::access(file.c_str(), R_OK) == 0) ::setenv("FONTCONFIG_FILE", file.c_str(), 0);
}

void RegisterFontsSingleton(const QString& language) {
    const QUrl url = FontsUrlForLanguage(language);
    // The URL is captured by value because the factory runs after this function has returned.
    qmlRegisterSingletonType<QObject>(
        "yr.customFonts", 1, 0, "RobotoFonts", [url](QQmlEngine* engine, QJSEngine*) -> QObject* {
            // beginCreate needs a component that has finished loading, hence the synchronous mode.
            QQmlComponent component(engine, url, QQmlComponent::PreferSynchronous);
            QObject* fonts = component.beginCreate(engine->rootContext());
            if (fonts == nullptr) {
                qWarning().noquote() << component.errorString();
                return nullptr;
            }
            // Set before the loaders' bindings run, so no file is looked for in the wrong folder.
            const std::string folder = qel::tools::ProductPath("/opt/ornaveld/vorn/resource/fonts/");
            // The property takes a file URL in text form, not a bare path.
            fonts->setProperty("folder", QUrl::fromLocalFile(QString::fromStdString(folder)).toString());
            component.completeCreate();
            // The engine does not free singletons it did not build; it frees its children.
            fonts->setParent(engine);
            return fonts;
        });
}

}  // namespace qel::gui
