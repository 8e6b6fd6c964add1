#include "gui/vorn_gui/modal_windows.h"

#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <memory>

using qel::gui::ModalWindows;

// The pop-up waits while `shown` holds; a state that stuck at true after a confirmation went
// would keep every later notification from the user.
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
