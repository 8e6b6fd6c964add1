/*
 * Checks that the QML function updateRecursive repaints a tree of items, or all of it but one
 * branch. Items that count their scene graph updates are built from QML text in a shown window;
 * the test waits until they have been painted, notes the counts, starts the walk from C++ and
 * compares the counts afterwards. The counts are written while a frame is prepared and read by the
 * test's thread. The type must be registered before the QML text that uses it is loaded.
 */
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
    // Qt Quick calls updatePaintNode only for items with this flag; without it the count would
    // stay at 0 and the wait for the first frame would time out.
    explicit CountingItem(QQuickItem* parent = nullptr) : QQuickItem(parent) { setFlag(ItemHasContents); }
    int paints() const { return m_paints.loadAcquire(); }

Q_SIGNALS:
    void paintsChanged();

protected:
    // Render thread.
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override {
        // The node goes back as it came, null at first, so nothing is drawn and just the call is
        // counted.
        m_paints.fetchAndAddOrdered(1);
        return node;
    }

private:
    // Atomic because the render thread may add to it while the test's thread polls paints().
    QAtomicInt m_paints;
};

}  // namespace

class QmlRepaintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the rows. The resource call is needed where resources are linked in from a
    // static library, and the module name, version and type name must agree with the import and
    // the Counting elements in the QML text.
    void initTestCase() {
        Q_INIT_RESOURCE(qml);
        qmlRegisterType<CountingItem>("RepaintTest", 1, 0, "Counting");
        qel::gui::RegisterRepaintSingleton();
    }

    // The except column names the item handed to the walk as left out, and an empty name stands
    // for a walk without one. The lists hold object names, which the test looks up in the created
    // tree.
    void walkRepaints_data() {
        QTest::addColumn<QString>("except");
        QTest::addColumn<QStringList>("repainted");
        QTest::addColumn<QStringList>("untouched");
        // Every item at every depth, under items without contents too; the items beside the
        // walked tree are left alone.
        QTest::newRow("whole tree") << QString()
                                    << QStringList{QStringLiteral("root"), QStringLiteral("child"),
                                                   QStringLiteral("deep"), QStringLiteral("deeper")}
                                    << QStringList{QStringLiteral("beside")};
        // The item left out and everything below it stay as they were, its siblings and parents
        // are repainted: a left-out text edit still repainted the whole window every second.
        QTest::newRow("all but one") << QStringLiteral("deep")
                                     << QStringList{QStringLiteral("root"), QStringLiteral("child")}
                                     << QStringList{QStringLiteral("beside"), QStringLiteral("deep"),
                                                    QStringLiteral("deeper")};
    }
    // The order matters: the window is shown, first frames are awaited, counts are noted, and only
    // then is the walk started, so a growing count can be put down to the walk.
    void walkRepaints() {
        QFETCH(QString, except);
        QFETCH(QStringList, repainted);
        QFETCH(QStringList, untouched);
        QQuickView view;
        QQmlComponent component(view.engine());
        // The repaint function lets C++ reach the imported script by name: a null exception takes
        // the one-argument call, an item the two-argument one, so the two rows cover both forms.
        component.setData(R"(
            import QtQuick 2.8
            import RepaintTest 1.0
            import "qrc:/CommonFunctions.js" as FunctionsLib
            Item {
                width: 100; height: 100
                function repaint(item, except) {
                    if (except)
                        FunctionsLib.updateRecursive(item, except);
                    else
                        FunctionsLib.updateRecursive(item);
                }
                Counting { objectName: "beside"; width: 10; height: 10 }
                Counting {
                    objectName: "root"; width: 10; height: 10
                    Counting { objectName: "child"; width: 10; height: 10 }
                    Item {
                        Item {
                            Counting {
                                objectName: "deep"; width: 10; height: 10
                                Counting { objectName: "deeper"; width: 10; height: 10 }
                            }
                        }
                    }
                }
            }
        )",
                          QUrl(QStringLiteral("qrc:/repaint_test.qml")));
        // With an error in the QML text create() gives null, and the check below then prints what
        // the component reports.
        auto* top = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(top, qPrintable(component.errorString()));
        // This sets the visual parent only, which puts the item into the window's scene but leaves
        // its ownership with the test.
        top->setParentItem(view.contentItem());
        view.resize(100, 100);
        view.show();
        // A window that is not exposed may draw no frames, and the waits below would then run to
        // their limit.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QHash<QString, int> before;
        for (const QString& name : repainted + untouched) {
            auto* item = top->findChild<CountingItem*>(name);
            QVERIFY(item);
            // Settled: each item's first frame is behind it before the walk.
            QTRY_VERIFY2_WITH_TIMEOUT(item->paints() > 0, qPrintable(name + " was never painted"), 30000);
            before[name] = item->paints();
        }

        // Declared as QObject* so that the variant made from it holds an object pointer in both
        // rows; the null one reads as false in the QML function.
        QObject* left = except.isEmpty() ? nullptr : top->findChild<QQuickItem*>(except);
        // Functions written in QML take QVariant parameters in the meta-object, so both arguments
        // must be wrapped as such for the call to be found.
        QMetaObject::invokeMethod(
            top, "repaint", Q_ARG(QVariant, QVariant::fromValue(top->findChild<QQuickItem*>(QStringLiteral("root")))),
            Q_ARG(QVariant, QVariant::fromValue(left)));
        // Frames come later than the call that asked for them, so the growth is waited for instead
        // of being read at once.
        for (const QString& name : repainted) {
            auto* item = top->findChild<CountingItem*>(name);
            QTRY_VERIFY2_WITH_TIMEOUT(item->paints() > before[name], qPrintable(name + " was not repainted"), 30000);
        }
        // Asked to repaint, these would have drawn in the frame the others drew in.
        for (const QString& name : untouched)
            QVERIFY2(top->findChild<CountingItem*>(name)->paints() == before[name],
                     qPrintable(name + " was repainted"));
        // The view does not own the item, so it is deleted here, while the view and component are
        // still alive.
        delete top;
    }
};

QTEST_MAIN(QmlRepaintTest)
#include "qml_repaint_test.moc"
