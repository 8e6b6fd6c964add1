#include "gui/vorn_gui/qt_environment.h"

#include <QGuiApplication>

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

// The desktop's 150 % (144 dpi) drew at 2: Qt rounded the 1.5 it derived from it.
TEST(QtEnvironment, DesktopResolutionKeepsItsFractions) {
    using Policy = Qt::HighDpiScaleFactorRoundingPolicy;
    struct Case {
        int dpi;
        Policy expected;
    };
    const Case cases[] = {
        {0, Policy::Round},   // none set: the screen's measured resolution, rounded
        {72, Policy::Round},  // below 100 %: the program's own scale, on Qt's 1
        {96, Policy::Round},        {97, Policy::PassThrough},  {120, Policy::PassThrough},
        {144, Policy::PassThrough}, {168, Policy::PassThrough}, {192, Policy::PassThrough},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(qel::gui::ScaleFactorRoundingPolicy(c.dpi), c.expected);
    }
}

// Read as Qt's X platform reads it, so the rounding is chosen for the resolution Qt scales by.
TEST(QtEnvironment, XftDpiAsQtReadsIt) {
    struct Case {
        const char* name;
        const char* resources;
        int expected;
    };
    const Case cases[] = {
        {"none", "", 0},
        {"alone", "Xft.dpi:\t144\n", 144},
        {"among others, no last newline", "Xft.antialias:\t1\nXft.dpi:\t168\nXft.hinting:\t1", 168},
        {"the last of two", "Xft.dpi:\t120\nXft.dpi:\t144\n", 144},
        {"a space, not a tab", "Xft.dpi: 144\n", 0},
        {"not whole", "Xft.dpi:\t144.5\n", 0},
        {"zero", "Xft.dpi:\t0\n", 0},
        {"negative", "Xft.dpi:\t-144\n", 0},
        {"another resource's dpi", "Xcursor.dpi:\t144\n*dpi:\t144\n", 0},
        {"an unreadable one leaves the one before", "Xft.dpi:\t120\nXft.dpi:\tlarge\n", 120},
        {"a last one of zero unsets it", "Xft.dpi:\t120\nXft.dpi:\t0\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qel::gui::XftDpi(QByteArray(c.resources)), c.expected);
    }
}

// The rounding is set with the other attributes, from QT_FONT_DPI where it is set (off X here);
// QT_SCALE_FACTOR_ROUNDING_POLICY is left for Qt to read over it.
TEST(QtEnvironment, DisplayAttributesRoundAsTheDesktopSays) {
    using Policy = Qt::HighDpiScaleFactorRoundingPolicy;
    struct Case {
        const char* fontDpi;  // null: unset
        Policy expected;
    };
    const Case cases[] = {{nullptr, Policy::Round}, {"96", Policy::Round}, {"144", Policy::PassThrough}};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "Floor", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontDpi ? c.fontDpi : "unset");
        c.fontDpi ? ::setenv("QT_FONT_DPI", c.fontDpi, 1) : ::unsetenv("QT_FONT_DPI");
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Policy::Unset);
        qel::gui::SetDisplayAttributes();
        EXPECT_EQ(QGuiApplication::highDpiScaleFactorRoundingPolicy(), c.expected);
        EXPECT_EQ(Get("QT_SCALE_FACTOR_ROUNDING_POLICY"), "Floor");
    }
    ::unsetenv("QT_FONT_DPI");
    ::unsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
}

}  // namespace
