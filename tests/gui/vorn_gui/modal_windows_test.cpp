#include "gui/vorn_gui/modal_windows.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <memory>
#include <vector>

using qel::gui::ModalWindows;

namespace {

// What the first modal window of a row stands over.
enum Over { OverNone, OverWindow, OverOther };

// How the window comes back: activated alone, brought up as the program's request, brought back
// at the user's.
enum Way { Activate, BringUp, BringToUser };

}  // namespace

// `shown` follows the modal windows the user sees; one that stuck at true after a confirmation
// went would stand for a window that is not there.
class ModalWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsShowsAndHides_data() {
        QTest::addColumn<Qt::WindowModality>("modality");
        QTest::addColumn<bool>("shownWhileUp");
        QTest::newRow("window modal") << Qt::WindowModal << true;
        QTest::newRow("application modal") << Qt::ApplicationModal << true;
        QTest::newRow("not modal") << Qt::NonModal << false;
    }
    void followsShowsAndHides() {
        QFETCH(Qt::WindowModality, modality);
        QFETCH(bool, shownWhileUp);
        ModalWindows modal;
        QSignalSpy changed(&modal, &ModalWindows::shownChanged);
        QWindow parent;
        parent.show();
        QWindow dialog;
        dialog.setTransientParent(&parent);
        dialog.setModality(modality);
        QVERIFY(!modal.shown());

        dialog.show();
        QCOMPARE(modal.shown(), shownWhileUp);
        dialog.hide();
        QVERIFY(!modal.shown());
        dialog.show();
        QCOMPARE(modal.shown(), shownWhileUp);
        dialog.close();
        QVERIFY(!modal.shown());
        QCOMPARE(changed.count(), shownWhileUp ? 4 : 0);
    }

    // Of two modal windows, one over the other, the one left keeps it; one destroyed while shown
    // lets it go.
    void twoAndDestroyed() {
        ModalWindows modal;
        QWindow parent;
        parent.show();
        QWindow first;
        first.setTransientParent(&parent);
        first.setModality(Qt::WindowModal);
        first.show();
        auto second = std::make_unique<QWindow>();
        second->setTransientParent(&first);
        second->setModality(Qt::WindowModal);
        second->show();
        QVERIFY(modal.shown());
        first.hide();
        QVERIFY(modal.shown());
        second.reset();
        QVERIFY(!modal.shown());
    }

    // The window the program brings back, each way, gives the keys to the modal window on top of
    // it; Qt took its own request to activate the window below as giving that one the keys,
    // which it then dropped. Rows: the modal windows shown over `window` (a second one over the
    // first), beside it over another window, or over none; and whether the top one then has the
    // keys (else `window` has them). Off X11 each way asks as Qt does.
    void activateGivesTheKeysToTheTop_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<Qt::WindowModality>("modality");
        QTest::addColumn<int>("over");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("topActive");
        struct Case {
            const char* name;
            Qt::WindowModality modality;
            Over over;
            int count;
            bool topActive;
        };
        const Case cases[] = {
            {"none", Qt::NonModal, OverNone, 0, false},
            {"window modal over it", Qt::WindowModal, OverWindow, 1, true},
            {"two over it, one over the other", Qt::WindowModal, OverWindow, 2, true},
            {"not modal over it", Qt::NonModal, OverWindow, 1, false},
            {"window modal over another window", Qt::WindowModal, OverOther, 1, false},
            {"application modal over none", Qt::ApplicationModal, OverNone, 1, true},
        };
        const std::pair<Way, const char*> ways[] = {
            {Activate, "activate"}, {BringUp, "bring up"}, {BringToUser, "bring to user"}};
        for (const auto& [way, wayName] : ways)
            for (const Case& c : cases)
                QTest::addRow("%s, %s", wayName, c.name)
                    << int(way) << c.modality << int(c.over) << c.count << c.topActive;
    }
    void activateGivesTheKeysToTheTop() {
        QFETCH(int, way);
        QFETCH(Qt::WindowModality, modality);
        QFETCH(int, over);
        QFETCH(int, count);
        QFETCH(bool, topActive);
        ModalWindows modal;
        QWindow window;
        QWindow other;
        window.show();
        other.show();
        std::vector<std::unique_ptr<QWindow>> dialogs;
        for (int i = 0; i < count; ++i) {
            auto dialog = std::make_unique<QWindow>();
            QWindow* below = over == OverWindow ? &window : over == OverOther ? &other : nullptr;
            dialog->setTransientParent(i > 0 ? dialogs.back().get() : below);
            dialog->setModality(modality);
            dialog->show();
            dialogs.push_back(std::move(dialog));
        }
        // The keys elsewhere, as when the user brings the window back from the tray.
        QWindow elsewhere;
        elsewhere.show();
        elsewhere.requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), &elsewhere);

        if (way == Activate)
            modal.activate(&window);
        else if (way == BringUp)
            modal.bringUp(&window);
        else
            modal.bringToUser(&window);
        QTRY_COMPARE(QGuiApplication::focusWindow(), topActive ? dialogs.back().get() : &window);
    }

    // A window that takes the keys from a popup menu (the tray icon's, after its entry brought
    // the window back) has them in its content. Qt Quick leaves a window's content as it was
    // across a popup menu, so one whose content had lost the keys before the menu opened got
    // none: every key went nowhere.
    void keysFromAPopupMenu() {
        ModalWindows modal;
        QQuickWindow window;
        QQuickItem* choice = new QQuickItem(window.contentItem());
        choice->setFocus(true);
        window.show();
        window.requestActivate();
        QTRY_VERIFY(choice->hasActiveFocus());
        QWindow elsewhere;
        elsewhere.show();
        elsewhere.requestActivate();
        QTRY_VERIFY(!choice->hasActiveFocus());
        QWindow menu;
        menu.setFlags(Qt::Popup);
        menu.show();
        menu.requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), &menu);

        window.requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), &window);
        QTRY_VERIFY(choice->hasActiveFocus());
        QCOMPARE(window.activeFocusItem(), choice);
    }

    // Where the pop-up rests on a 1024 x 600 desktop, its corner at 614,398 (378 x 170), gap 8:
    // clear of the modal windows where there is room, else clear of their controls, else in its
    // corner. In its corner it lay over a confirmation's buttons.
    void place_data() {
        QTest::addColumn<QVector<QRect>>("windows");
        QTest::addColumn<QVector<QRect>>("controls");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("nothing in the way")
            << QVector<QRect>{QRect(100, 100, 300, 200)} << QVector<QRect>{} << QPoint(614, 398);
        QTest::newRow("room below the window") << QVector<QRect>{QRect(300, 171, 402, 250)}
                                               << QVector<QRect>{QRect(585, 377, 100, 32)} << QPoint(614, 429);
        QTest::newRow("no room: clear of the buttons, nearest the corner")
            << QVector<QRect>{QRect(240, 0, 522, 596)}
            << QVector<QRect>{QRect(257, 465, 488, 21), QRect(645, 547, 100, 32), QRect(261, 156, 109, 21)}
            << QPoint(614, 287);
        QTest::newRow("two windows, the buttons of both")
            << QVector<QRect>{QRect(240, 0, 522, 596), QRect(300, 171, 402, 255)}
            << QVector<QRect>{QRect(257, 465, 488, 21), QRect(645, 547, 100, 32), QRect(300, 171, 402, 20),
                              QRect(585, 377, 100, 32)}
            << QPoint(614, 199);
        QTest::newRow("no room anywhere: the corner")
            << QVector<QRect>{QRect(0, 0, 1024, 600)}
            << QVector<QRect>{QRect(0, 0, 1024, 300), QRect(0, 300, 1024, 300)} << QPoint(614, 398);
    }
    void place() {
        QFETCH(QVector<QRect>, windows);
        QFETCH(QVector<QRect>, controls);
        QFETCH(QPoint, expected);
        const QRect home(614, 398, 378, 170);
        const QRect area(0, 0, 1024, 600);
        const QPoint place = ModalWindows::Place(home, area, 8, windows, controls);
        QCOMPARE(place, expected);
        const QRect rested(place, home.size());
        QVERIFY(area.contains(rested));
        if (place != home.topLeft())
            for (const QRect& control : controls) QVERIFY2(!rested.intersects(control), "over a control");
    }

    // A modal window minimized (with the window it stands over) is in nobody's way.
    void minimized() {
        ModalWindows modal;
        QWindow parent;
        parent.show();
        QWindow dialog;
        dialog.setTransientParent(&parent);
        dialog.setModality(Qt::WindowModal);
        dialog.show();
        QVERIFY(modal.shown());
        dialog.showMinimized();
        QTRY_VERIFY(!modal.shown());
        dialog.showNormal();
        QTRY_VERIFY(modal.shown());
    }
};

QTEST_MAIN(ModalWindowsTest)
#include "modal_windows_test.moc"
