#pragma once

#include <QQmlIncubationController>

class QQmlEngine;

namespace qel::gui {

// Makes the objects a view asks for in slices (a list's rows beyond its edges) at once, as it
// asks. Qt 5.15 goes on making them between frames after the page or window that holds the list
// has gone, in a context that has lost its engine, and crashed there (QQmlBinding::setTarget);
// made at once, none is left half made when a page goes. Set on the engine before its first
// window, which would set its own otherwise. GUI thread only; it outlives nothing of the engine's
// (it takes itself off the engine as it goes).
class EagerIncubation final : public QQmlIncubationController {
public:
    explicit EagerIncubation(QQmlEngine* engine);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    // Set while the objects are being made: one started meanwhile is made in the same run.
    bool m_incubating = false;
};

}  // namespace qel::gui
