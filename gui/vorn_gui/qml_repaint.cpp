#include "gui/vorn_gui/qml_repaint.h"

#include <QObject>
#include <QQuickItem>
#include <QtQml>

namespace qel::gui {
namespace {

class Repaint : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Anything but an item is passed over, as the script's walk passes over what has no update().
    // except, and everything below it, is left out.
    Q_INVOKABLE void below(QObject* object, QObject* except = nullptr) const {
        if (auto* item = qobject_cast<QQuickItem*>(object)) Walk(item, except);
    }

private:
    static void Walk(QQuickItem* item, const QObject* except) {
        if (item == except) return;
        item->update();
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children) Walk(child, except);
    }
};

}  // namespace

void RegisterRepaintSingleton() {
    qmlRegisterSingletonType<Repaint>("yr.qt.repaint", 1, 0, "Repaint",
                                      [](QQmlEngine*, QJSEngine*) -> QObject* { return new Repaint; });
}

}  // namespace qel::gui

#include "qml_repaint.moc"
