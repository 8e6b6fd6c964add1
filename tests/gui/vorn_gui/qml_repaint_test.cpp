#include "gui/vorn_gui/qml_repaint.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml>
#include <QtTest>

namespace {

// An item with contents that counts the frames that asked it for its node.
class CountingItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int paints READ paints NOTIFY paintsChanged)

public:
    explicit CountingItem(QQuickItem* parent = nullptr) : QQuickItem(parent) { setFlag(ItemHasContents); }
    int paints() const { return m_paints.loadAcquire(); }

Q_SIGNALS:
    void paintsChanged();

protected:
    // Render thread.
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override {
        m_paints.fetchAndAddOrdered(1);
        return node;
    }

private:
    QAtomicInt m_paints;
};

}  // namespace

class QmlRepaintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Q_INIT_RESOURCE(qml);
        qmlRegisterType<CountingItem>("RepaintTest", 1, 0, "Counting");
        qel::gui::RegisterRepaintSingleton();
    }

    // The script library's repaint reaches every item at every depth, under items without
    // contents too, and leaves items beside the walked tree alone.
    void everyItemBelowIsRepainted() {
        QQuickView view;
        QQmlComponent component(view.engine());
        component.setData(R"(
            import QtQuick 2.8
            import RepaintTest 1.0
            import "qrc:/CommonFunctions.js" as FunctionsLib
            Item {
                width: 100; height: 100
                function repaint(item) { FunctionsLib.updateRecursive(item) }
                Counting { objectName: "beside"; width: 10; height: 10 }
                Counting {
                    objectName: "root"; width: 10; height: 10
                    Counting { objectName: "child"; width: 10; height: 10 }
                    Item {
                        Item { Counting { objectName: "deep"; width: 10; height: 10 } }
                    }
                }
            }
        )",
                          QUrl(QStringLiteral("qrc:/repaint_test.qml")));
        auto* top = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(top, qPrintable(component.errorString()));
        top->setParentItem(view.contentItem());
        view.resize(100, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QStringList walked{QStringLiteral("root"), QStringLiteral("child"), QStringLiteral("deep")};
        auto* beside = top->findChild<CountingItem*>(QStringLiteral("beside"));
        QVERIFY(beside);
        QHash<QString, int> before;
        for (const QString& name : walked) {
            auto* item = top->findChild<CountingItem*>(name);
            QVERIFY(item);
            QTRY_VERIFY2_WITH_TIMEOUT(item->paints() > 0, qPrintable(name + " was never painted"), 30000);
            before[name] = item->paints();
        }
        // Settled: no frame is pending before the walk.
        QTRY_VERIFY_WITH_TIMEOUT(beside->paints() > 0, 30000);
        const int besideBefore = beside->paints();

        QMetaObject::invokeMethod(top, "repaint", Q_ARG(QVariant, QVariant::fromValue(top->findChild<QQuickItem*>(
                                                                         QStringLiteral("root")))));
        for (const QString& name : walked) {
            auto* item = top->findChild<CountingItem*>(name);
            QTRY_VERIFY2_WITH_TIMEOUT(item->paints() > before[name], qPrintable(name + " was not repainted"), 30000);
        }
        QCOMPARE(beside->paints(), besideBefore);
        delete top;
    }
};

QTEST_MAIN(QmlRepaintTest)
#include "qml_repaint_test.moc"
