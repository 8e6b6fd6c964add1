#include "gui/vorn_gui/qt_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Get(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

TEST(QtEnvironment, SetValuesAreKeptOrReplacedAsQtNeeds) {
    struct Case {
        const char* name;
        const char* xkb;  // null: unset
        const char* disableCache;
        const char* expectedXkb;
    };
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, "/usr/share/X11/xkb/"},
        {"own keyboard root, cache on", "/my/xkb", "0", "/my/xkb"},
        {"empty keyboard root", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.xkb ? ::setenv("QT_XKB_CONFIG_ROOT", c.xkb, 1) : ::unsetenv("QT_XKB_CONFIG_ROOT");
        c.disableCache ? ::setenv("QML_DISABLE_DISK_CACHE", c.disableCache, 1) : ::unsetenv("QML_DISABLE_DISK_CACHE");
        ::setenv("QML_FORCE_DISK_CACHE", "1", 1);
        qel::gui::AdjustQtEnvironment();
        EXPECT_EQ(Get("QT_XKB_CONFIG_ROOT"), c.expectedXkb);
        EXPECT_EQ(Get("QML_DISABLE_DISK_CACHE"), "1");
        EXPECT_EQ(Get("QML_FORCE_DISK_CACHE"), "<unset>");
    }
}

}  // namespace
