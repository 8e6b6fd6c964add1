#pragma once

#include <QObject>
#include <QWindow>

namespace qel::gui {

// Whether a modal window of the program (a confirmation, a statement) is shown now, for the
// windows that must stay out of its way: a pop-up notification stands above every other window,
// and one over a confirmation's buttons left them out of reach. Follows every window's shows,
// hides and state changes through an application event filter; activates the one on top where
// the program brings a window back, and gives a window brought back from a popup menu (the tray
// icon's) the keys in its content. GUI thread only.
class ModalWindows : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit ModalWindows(QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }

    // Activates window or, where the modal window shown last holds it (stands over it, or holds
    // every window), that one. Qt also receives its own request to activate a window, sent to
    // the window manager, and reads it as that window taking the keys, even one a window-modal
    // window holds (it passes them on only for an application-modal one): once the window
    // manager had given the modal window the keys, every key but the application-wide
    // shortcuts went to the held window and was dropped.
    Q_INVOKABLE void activate(QWindow* window);

    // Registers the type `ModalWindows` of yr.qt.modalWindows 1.0.
    static void RegisterQmlType();

Q_SIGNALS:
    void shownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    bool m_shown = false;
};

}  // namespace qel::gui
