#pragma once

#include <QObject>

namespace qel::gui {

// Whether a modal window of the program (a confirmation, a statement) is shown now, for the
// windows that must stay out of its way: a pop-up notification stands above every other window,
// and one over a confirmation's buttons left them out of reach. Follows every window's shows,
// hides and state changes through an application event filter. GUI thread only.
class ModalWindows : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit ModalWindows(QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }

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
