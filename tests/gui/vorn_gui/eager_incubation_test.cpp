#include "gui/vorn_gui/eager_incubation.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

namespace {

// A page with a list that keeps rows made far beyond its edge, each row with objects of a type of
// its own (a component in a component, as the program's focus frames in its rows).
constexpr const char* kPage = R"(
    import QtQuick 2.15
    Item {
        id: page
        property alias list: list
        property int rowHeight: 20
        width: 300; height: 200
        component Cell: Item {
            property int thickness: 1
            width: 20; height: 18
            Rectangle { anchors.fill: parent; border.width: parent.thickness }
        }
        ListView {
            id: list
            anchors.fill: parent
            cacheBuffer: 2000
            model: 1000
            delegate: Row {
                height: page.rowHeight
                Repeater { model: 10; Cell { thickness: 1 + index % 2 } }
            }
        }
    }
)";

}  // namespace

class EagerIncubationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Set before the first window, it stays the engine's: a window made by QML sets its own where
    // the engine has none.
    void windowsKeepIt() {
        QQmlEngine engine;
        qel::gui::EagerIncubation incubation(&engine);
        QQuickView view(&engine, nullptr);
        QQmlComponent component(&engine);
        component.setData("import QtQuick.Window 2.15\nWindow { width: 10; height: 10 }", QUrl());
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        QCOMPARE(engine.incubationController(), &incubation);
    }

    // The rows a list keeps beyond its edge are made whole as the list asks for them: no object
    // is left half made when the event loop runs, and all of them are there once the list has
    // filled its cache. Qt's own way made them in slices between frames, and went on after their
    // page had gone.
    void rowsMadeWholeAsAsked() {
        QQmlEngine engine;
        qel::gui::EagerIncubation incubation(&engine);
        QQuickView view(&engine, nullptr);
        view.resize(300, 200);
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl());
        view.setContent(QUrl(), &component, component.create());
        QVERIFY2(view.rootObject(), qPrintable(component.errorString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* list = view.rootObject()->property("list").value<QQuickItem*>();
        QVERIFY(list);
        const int rowHeight = view.rootObject()->property("rowHeight").toInt();
        const int cached = (list->height() + list->property("cacheBuffer").toInt()) / rowHeight;
        int made = 0;
        int leftHalfMade = 0;
        QElapsedTimer clock;
        clock.start();
        // The list fills its cache a moment after it is shown.
        while (made < cached && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            leftHalfMade = std::max(leftHalfMade, engine.incubationController()->incubatingObjectCount());
            made = 0;
            for (int i = 0; i < cached; ++i) {
                QQuickItem* row = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
                made += row != nullptr ? 1 : 0;
            }
        }
        QCOMPARE(leftHalfMade, 0);
        QVERIFY2(made >= cached, qPrintable(QStringLiteral("%1 of %2 rows made").arg(made).arg(cached)));
    }

    // The page goes at every moment of its list's making, the engine and window live on.
    void pageGoesAnyMoment() {
        QQmlEngine engine;
        qel::gui::EagerIncubation incubation(&engine);
        QQuickView view(&engine, nullptr);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl());
        for (int round = 0; round < 12; ++round) {
            std::unique_ptr<QObject> page(component.create());
            QVERIFY2(page, qPrintable(component.errorString()));
            qobject_cast<QQuickItem*>(page.get())->setParentItem(view.contentItem());
            QTest::qWait(round * 25);
            page.reset();
            QCOMPARE(engine.incubationController()->incubatingObjectCount(), 0);
            QTest::qWait(round % 3 * 10);
        }
    }
};

QTEST_MAIN(EagerIncubationTest)
#include "eager_incubation_test.moc"
