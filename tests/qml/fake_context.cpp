#include "tests/qml/fake_context.h"

#include <cmath>

namespace qel::gui::test {

int FakeLocalSettings::Scaled(int length) const {
    return static_cast<int>(std::lround(length * m_scale));
}

}  // namespace qel::gui::test
