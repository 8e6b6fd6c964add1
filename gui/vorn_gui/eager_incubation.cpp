#include "gui/vorn_gui/eager_incubation.h"

#include <QQmlEngine>
#include <limits>

namespace qel::gui {

EagerIncubation::EagerIncubation(QQmlEngine* engine) {
    engine->setIncubationController(this);
}

void EagerIncubation::incubatingObjectCountChanged(int count) {
    if (count <= 0 || m_incubating) return;
    m_incubating = true;
    // Runs until none is left, those the objects made start included.
    incubateFor(std::numeric_limits<int>::max());
    m_incubating = false;
}

}  // namespace qel::gui
