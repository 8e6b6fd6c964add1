#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWindow>
#include <optional>

namespace qel::gui {

// The modal windows of the program (a confirmation, a statement), for the windows around them:
// whether one is shown, where a window that stands above every other (the pop-up notification)
// rests clear of them, and how a window comes back to the user, the one on top taking the keys.
// Follows every window's shows, hides, moves and state changes through an application event
// filter; gives a window brought back from a popup menu (the tray icon's) the keys in its
// content. GUI thread only.
class ModalWindows : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // Changes whenever a modal window is shown, hidden, moved, resized or drawn anew: a binding
    // that reads it places again what must keep clear of them.
    Q_PROPERTY(int changes READ changes NOTIFY changesChanged)

public:
    explicit ModalWindows(QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] int changes() const { return m_changes; }

    // Activates window or, where the modal window shown last holds it (stands over it, or holds
    // every window), that one. Qt also receives its own request to activate a window, sent to
    // the window manager, and reads it as that window taking the keys, even one a window-modal
    // window holds (it passes them on only for an application-modal one): once the window
    // manager had given the modal window the keys, every key but the application-wide
    // shortcuts went to the held window and was dropped.
    Q_INVOKABLE void activate(QWindow* window);

    // Brings window up as the program's own request (a custom scan): shown, raised and active,
    // the modal window shown last taking the keys as activate() says, asked of the window
    // manager as an ordinary request that it may refuse while the user works in another window;
    // the window asks for attention until it is active. On X11 the request bears the time of
    // the user's last input to the program: Qt stamps its own with the last event it read, any
    // property of its windows changed since included, so showing a hidden window made it fresh
    // enough to take the keys the user was typing elsewhere. A window on another desktop stays
    // there, neither raised nor asked for, and asks for attention: window managers bring a
    // dialog asked for, or a window raised, over to the user's desktop.
    Q_INVOKABLE void bringUp(QWindow* window);

    // Brings window back to the user at the user's request (the tray icon, a pop-up's link, a
    // second start): shown, raised and active, as activate() says, on the desktop the user is
    // on, with the modal windows over it. On X11 the window manager is asked to move them there
    // and to activate as for the user: Qt waits with an activation until the window is mapped,
    // which a window on another desktop never was, and asks as the program, which a window
    // manager may refuse while the user works elsewhere.
    Q_INVOKABLE void bringToUser(QWindow* window);

    // Where a window of home's size rests, home being its place when nothing is in its way, so
    // that the modal windows shown stay within reach: clear of them where area has room for it,
    // else clear of what in them takes a click (their buttons, choices, links, title bars),
    // else at home. Keeps gap from what it keeps clear of.
    Q_INVOKABLE QPoint placeClear(const QRect& home, const QRect& area, int gap) const;

    // The choice placeClear makes, given the frames of the modal windows and the parts of them
    // that take a click, in the same coordinates as home and area.
    [[nodiscard]] static QPoint Place(const QRect& home, const QRect& area, int gap, const QVector<QRect>& windows,
                                      const QVector<QRect>& controls);
    // The place of a window of home's size inside area, clear of every one of keepClear by gap,
    // nearest home (its top left); none where area has no room for it.
    [[nodiscard]] static std::optional<QPoint> ClearOf(const QRect& home, const QRect& area, int gap,
                                                       const QVector<QRect>& keepClear);

    // Registers the type `ModalWindows` of yr.qt.modalWindows 1.0.
    static void RegisterQmlType();

Q_SIGNALS:
    void shownChanged();
    void changesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();
    void Changed();
    void ActivateForProgram(QWindow* window);

    bool m_shown = false;
    int m_changes = 0;
    bool m_changePending = false;
    // A window bringUp() showed, to be activated once the window manager has mapped it.
    QPointer<QWindow> m_activateWhenShown;
};

}  // namespace qel::gui
