#pragma once

// What a bench needs to show one of the program's real pages offscreen against a stand-in
// service: the interface's resources, its QML types reaching the service through the bench's
// connection, the fonts, and plain values in place of the shell's context objects. Call
// Prepare before the application object exists; make one QmlPage after it.

#include <QByteArray>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSet>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include <string>

#include "gui/common/remote_interface.h"
#include "gui/vorn_gui/eager_incubation.h"
#include "gui/vorn_gui/qml_types.h"
#include "gui/vorn_gui/qt_environment.h"

inline void InitQmlResources() {
    Q_INIT_RESOURCE(qml);
}

namespace vorn::bench {

class QmlPage {
public:
    // Before QGuiApplication: offscreen, software drawing, the program's Qt environment.
    static void Prepare() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        qel::gui::AdjustQtEnvironment();
    }

    // The page types reach the service through remote; root gives them an allocator and tracer.
    QmlPage(ura::IServiceLocator* root, qel::gui::RemoteLocatorSource remote, int width, int height) {
        InitQmlResources();
        QQuickStyle::setStyle(QStringLiteral("Default"));
        qel::gui::SetRemoteLocatorSource(remote);
        qel::gui::RegisterQmlTypes({root, remote}, QStringLiteral("en"));

        m_view = std::make_unique<QQuickView>();
        // As the program makes its objects, in place of the view's own way.
        m_incubation = std::make_unique<qel::gui::EagerIncubation>(m_view->engine());
        QQmlContext* context = m_view->rootContext();
        m_localSettings.insert(QStringLiteral("scale"), 1.0);
        m_localSettings.insert(QStringLiteral("pixelSizeSmall"), 13);
        m_localSettings.insert(QStringLiteral("pixelSizeMedium"), 14);
        m_localSettings.insert(QStringLiteral("pixelSizeLarge"), 16);
        m_localSettings.insert(QStringLiteral("pixelSizeEmptyStatusSmall"), 18);
        m_localSettings.insert(QStringLiteral("pixelSizeEmptyStatusLarge"), 28);
        m_connection.insert(QStringLiteral("isConnectedToProduct"), true);
        m_connection.insert(QStringLiteral("currentUserRole"), 1);  // administrator
        context->setContextProperty(QStringLiteral("localSettings"), &m_localSettings);
        context->setContextProperty(QStringLiteral("serviceConnection"), &m_connection);
        context->setContextProperty(QStringLiteral("urlHelper"), &m_nothing);
        context->setContextProperty(QStringLiteral("stack"), &m_nothing);
        context->setContextProperty(QStringLiteral("language"), QStringLiteral("en"));
        context->setContextProperty(QStringLiteral("notLocalizedApplicationName"), QStringLiteral("Vorn"));
        context->setContextProperty(QStringLiteral("onlineHelpLink"), QString());
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(width, height);
        m_view->show();
    }
    ~QmlPage() {
        m_page.reset();
        m_view.reset();
        qel::gui::SetRemoteLocatorSource({});
    }
    QmlPage(const QmlPage&) = delete;
    QmlPage& operator=(const QmlPage&) = delete;

    // Makes the page of that resource file (such as "Storage.qml") filling the window.
    QQuickItem* Open(const char* file) {
        QQmlComponent component(m_view->engine(), QUrl(QStringLiteral("qrc:/") + QString::fromUtf8(file)));
        QObject* made = component.create(m_view->rootContext());
        auto* item = qobject_cast<QQuickItem*>(made);
        if (!item) {
            delete made;
            throw std::runtime_error(std::string(file) + " did not load: " + component.errorString().toStdString());
        }
        m_page.reset(item);
        item->setParentItem(m_view->contentItem());
        item->setSize(m_view->size());
        return item;
    }
    void Close() { m_page.reset(); }

    [[nodiscard]] QQuickView& view() { return *m_view; }

private:
    QQmlPropertyMap m_localSettings;
    QQmlPropertyMap m_connection;
    QQmlPropertyMap m_nothing;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<qel::gui::EagerIncubation> m_incubation;
    std::unique_ptr<QQuickItem> m_page;
};

// Every object under item (item included), through both object and item children: a list's
// rows are items of its content item, not its objects.
template <class Visit>
void VisitTree(QObject* object, Visit& visit, QSet<QObject*>& seen) {
    if (seen.contains(object)) return;
    seen.insert(object);
    visit(object);
    for (QObject* child : object->children()) VisitTree(child, visit, seen);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems()) VisitTree(child, visit, seen);
}
template <class Visit>
void VisitTree(QObject* object, Visit visit) {
    QSet<QObject*> seen;
    VisitTree(object, visit, seen);
}

// The first object under item of that object name; null when there is none.
inline QObject* FindNamed(QObject* item, const char* name) {
    QObject* found = nullptr;
    auto visit = [&](QObject* object) {
        if (!found && object->objectName() == QLatin1String(name)) found = object;
    };
    VisitTree(item, visit);
    return found;
}

}  // namespace vorn::bench
