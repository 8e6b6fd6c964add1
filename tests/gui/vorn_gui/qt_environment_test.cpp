/*
 * Checks what is decided about Qt's display setup ahead of its start: environment variables put
 * right, the rounding of the scale factor, the factor and resolution of each screen, the desktop's
 * resolution as read from X resources or a settings daemon, and the platforms to be tried. The
 * tests walk tables of cases under a trace, so a failure tells its row. Several change the process
 * environment, which outlives a test, so they put the variables they are about into a known state
 * for their cases. No test here creates an application object.
 */
#include "gui/vorn_gui/qt_environment.h"
#include "tests/gui/vorn_gui/x_settings.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Gives an unset variable a text of its own, so that it can be told from one set to nothing; a
// std::string must not be built from a null pointer.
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
    // The keyboard root is filled in only when unset: an empty one counts as set and stays empty.
    // The cache switch is different, ending as "1" whether it was unset, "0" or empty.
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, "/usr/share/X11/xkb/"},
        {"own keyboard root, cache on", "/my/xkb", "0", "/my/xkb"},
        {"empty keyboard root", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument of setenv replaces what the previous row left, and a null in the table
        // removes the variable.
        c.xkb ? ::setenv("QT_XKB_CONFIG_ROOT", c.xkb, 1) : ::unsetenv("QT_XKB_CONFIG_ROOT");
        c.disableCache ? ::setenv("QML_DISABLE_DISK_CACHE", c.disableCache, 1) : ::unsetenv("QML_DISABLE_DISK_CACHE");
        ::setenv("QML_FORCE_DISK_CACHE", "1", 1);
        qel::gui::AdjustQtEnvironment();
        EXPECT_EQ(Get("QT_XKB_CONFIG_ROOT"), c.expectedXkb);
        EXPECT_EQ(Get("QML_DISABLE_DISK_CACHE"), "1");
        // Set again before each call, so its absence here shows that the call removed it.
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
    // The factor is the resolution over 96. At 96 it is exactly 1 and rounding changes nothing; 97
    // already gives about 1.01 and is passed through, as is 192 with its whole 2.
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

// What Qt makes of a screen at a start, worked out rather than asked of Qt: Qt 5.15 rounds its
// scale once, at its start, so a desktop that changes its resolution later is drawn as a start
// would draw it from this. Each row's factor and logical resolution are what Qt reported at a
// start on that desktop (AppLocalSettingsTest's scaleOnTopOfQt rows); a row that differs is a
// change drawn otherwise than a start (a start at 96 followed by 144 drew at 2, with Qt's rounding).
TEST(QtEnvironment, ScreensAsAStartHasThem) {
    using Policy = Qt::HighDpiScaleFactorRoundingPolicy;
    using Adjustment = qel::gui::QtScaling::DpiAdjustment;
    struct Case {
        const char* name;
        // What the environment asks of Qt's scaling, with the defaults standing for an environment
        // that asks nothing.
        qel::gui::QtScaling scaling;
        // Three resolutions in order: the one the desktop sets, with 0 for none, then those
        // measured across the screen and down it.
        qel::gui::DesktopResolution desktop;
        // One entry per screen, 0 where the screen has no factor of its own; the result must have
        // as many entries.
        QList<qreal> ownFactors;
        QList<qel::gui::QtScreenScale> expected;
    };
    qel::gui::QtScaling plain;
    // Starts from fresh defaults at each call, so a row differs from plain only in the fields its
    // function sets.
    auto with = [](std::function<void(qel::gui::QtScaling&)> change) {
        qel::gui::QtScaling scaling;
        change(scaling);
        return scaling;
    };
    // A factor from QT_SCALE_FACTOR comes with scaleFactorsSet, the same pair that FromEnvironment
    // is expected to give for that variable.
    const qel::gui::QtScaling global2 = with([](auto& s) { s.globalFactor = 2; s.scaleFactorsSet = true; });
    const qel::gui::QtScaling global15 = with([](auto& s) { s.globalFactor = 1.5; s.scaleFactorsSet = true; });
    const qel::gui::QtScaling unscaled = with([](auto& s) { s.byResolution = false; });
    // The factor starts as dpi / 96, is rounded by the policy and multiplied by the global one:
    // 144 with 1.5 gives 1.5 * 1.5 = 2.25. A screen's own factor takes the place of the
    // resolution's, so 144 with an own 1 stays at 1. In the rounded rows the logical resolution is
    // the dpi over the rounded factor: 144 floored to 1 leaves 144, and 168 rounded to 2 leaves
    // 84. That 84 is reported only with the adjustment Enabled; the default lifts it to 96.
    const Case cases[] = {
        {"Xft.dpi 96", plain, {96, 96, 96}, {0}, {{1, 96}}},
        {"Xft.dpi 120 passed through", plain, {120, 96, 96}, {0}, {{1.25, 96}}},
        {"Xft.dpi 144 passed through", plain, {144, 96, 96}, {0}, {{1.5, 96}}},
        {"Xft.dpi 168 passed through", plain, {168, 96, 96}, {0}, {{1.75, 96}}},
        {"Xft.dpi 192", plain, {192, 96, 96}, {0}, {{2, 96}}},
        {"Xft.dpi 153.6, read as 154", plain, {154, 96, 96}, {0}, {{154.0 / 96, 96}}},
        {"Xft.dpi 72: not scaled, Qt's resolution", plain, {72, 96, 96}, {0}, {{1, 72}}},
        {"Xft.dpi 72, QT_SCALE_FACTOR=2", global2, {72, 96, 96}, {0}, {{2, 96}}},
        {"Xft.dpi 144, QT_SCALE_FACTOR=1.5", global15, {144, 96, 96}, {0}, {{2.25, 96}}},
        {"Xft.dpi 144 rounded down by the environment",
         with([](auto& s) { s.rounding = Policy::Floor; }),
         {144, 96, 96},
         {0},
         {{1, 144}}},
        {"Xft.dpi 120 rounded by the environment, QT_SCALE_FACTOR=2: Qt's resolution raised",
         with([](auto& s) { s.rounding = Policy::Round; s.globalFactor = 2; s.scaleFactorsSet = true; }),
         {120, 96, 96},
         {0},
         {{2, 120}}},
        {"Xft.dpi 120 rounded, not raised", with([](auto& s) { s.rounding = Policy::Round; s.dpiAdjustment = Adjustment::Disabled; s.globalFactor = 2; }),
         {120, 96, 96},
         {0},
         {{2, 96}}},
        {"Xft.dpi 168 rounded to 2: lowered only where the adjustment allows it",
         with([](auto& s) { s.rounding = Policy::Round; s.dpiAdjustment = Adjustment::Enabled; }),
         {168, 96, 96},
         {0},
         {{2, 84}}},
        {"Xft.dpi 168 preferring to round down", with([](auto& s) { s.rounding = Policy::RoundPreferFloor; }),
         {168, 96, 96},
         {0},
         {{2, 96}}},
        {"Xft.dpi 160 preferring to round down", with([](auto& s) { s.rounding = Policy::RoundPreferFloor; }),
         {160, 96, 96},
         {0},
         {{1, 160}}},
        {"QT_FONT_DPI over Xft.dpi", with([](auto& s) { s.fontDpi = 144; }), {96, 96, 96}, {0}, {{1.5, 96}}},
        {"none set, 96 dpi measured", plain, {0, 96, 96}, {0}, {{1, 96}}},
        {"none set, 100 dpi measured: rounded, the mean reported", plain, {0, 100.04, 99.93}, {0}, {{1, 99.985}}},
        {"none set, 100 dpi, QT_SCALE_FACTOR=1.5: raised by its own across",
         global15,
         {0, 100.04, 99.93},
         {0},
         {{1.5, 100.04}}},
        {"none set, 100 dpi, QT_SCREEN_SCALE_FACTORS=2", plain, {0, 100.04, 99.93}, {2}, {{2, 100.04}}},
        {"none set, below 96 measured", plain, {0, 80, 80}, {0}, {{1, 96}}},
        {"none set, 192 dpi measured: rounded to 2", plain, {0, 191.92, 191.92}, {0}, {{2, 96}}},
        {"192 dpi, Qt's scaling off", unscaled, {0, 191.92, 191.92}, {0}, {{1, 191.92}}},
        {"192 dpi, Qt's scaling off, QT_SCALE_FACTOR=2",
         with([](auto& s) { s.byResolution = false; s.globalFactor = 2; }),
         {0, 191.92, 191.92},
         {0},
         {{2, 191.92}}},
        {"two screens, one with its own factor", plain, {96, 96, 96}, {2, 0}, {{2, 96}, {1, 96}}},
        {"two screens at Xft.dpi 144, one with its own 1", plain, {144, 96, 96}, {1, 0}, {{1, 96}, {1.5, 96}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<qel::gui::QtScreenScale> screens = qel::gui::ScreensAtStart(c.scaling, c.desktop, c.ownFactors);
        // Stops the test on a wrong count, because the loop below indexes the expected list by the
        // screens returned.
        ASSERT_EQ(screens.size(), c.expected.size());
        for (int i = 0; i < screens.size(); ++i) {
            // Factors such as 154 / 96 and the mean of 100.04 and 99.93 have no exact binary form,
            // so they are compared within a tolerance.
            EXPECT_NEAR(screens[i].factor, c.expected[i].factor, 1e-9) << "screen " << i;
            EXPECT_NEAR(screens[i].logicalDpi, c.expected[i].logicalDpi, 1e-9) << "screen " << i;
        }
    }
}

// The environment as Qt reads it once, names of policies in any case; what Qt cannot read leaves
// its default, and a variable set at all counts as set (the program's own scale stays above 1).
TEST(QtEnvironment, ScalingEnvironmentAsQtReadsIt) {
    using Policy = Qt::HighDpiScaleFactorRoundingPolicy;
    using Adjustment = qel::gui::QtScaling::DpiAdjustment;
    // The variables these rows are about. They are removed before each row, so neither the
    // caller's environment nor the row before can leak in, and again after the last for the tests
    // that follow.
    const char* const names[] = {"QT_SCALE_FACTOR",          "QT_SCREEN_SCALE_FACTORS",
                                 "QT_DEVICE_PIXEL_RATIO",    "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
                                 "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_DPI_ADJUSTMENT_POLICY"};
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> set;
        qreal globalFactor;
        // True for QT_SCALE_FACTOR and QT_SCREEN_SCALE_FACTORS, even with a value that cannot be
        // read, but not for QT_DEVICE_PIXEL_RATIO, although that one does give the global factor.
        bool scaleFactorsSet;
        bool byResolution;
        int fontDpi;
        // Empty when the environment names no policy that can be read, which leaves the choice to
        // the program; "Nearest" ends here too.
        std::optional<Policy> rounding;
        Adjustment adjustment;
    };
    const Case cases[] = {
        {"nothing set", {}, 1, false, true, 0, std::nullopt, Adjustment::UpOnly},
        {"a global factor", {{"QT_SCALE_FACTOR", "1.5"}}, 1.5, true, true, 0, std::nullopt, Adjustment::UpOnly},
        {"an unreadable global factor", {{"QT_SCALE_FACTOR", "large"}}, 1, true, true, 0, std::nullopt, Adjustment::UpOnly},
        {"the older variable", {{"QT_DEVICE_PIXEL_RATIO", "2"}}, 2, false, true, 0, std::nullopt, Adjustment::UpOnly},
        {"screens' own factors", {{"QT_SCREEN_SCALE_FACTORS", "2;1"}}, 1, true, true, 0, std::nullopt, Adjustment::UpOnly},
        {"scaling vetoed", {{"QT_ENABLE_HIGHDPI_SCALING", "0"}}, 1, false, false, 0, std::nullopt, Adjustment::UpOnly},
        {"scaling vetoed the older way", {{"QT_AUTO_SCREEN_SCALE_FACTOR", "0"}}, 1, false, false, 0, std::nullopt,
         Adjustment::UpOnly},
        {"a fixed resolution", {{"QT_FONT_DPI", "120"}}, 1, false, true, 120, std::nullopt, Adjustment::UpOnly},
        {"rounding in small letters", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "passthrough"}}, 1, false, true, 0,
         Policy::PassThrough, Adjustment::UpOnly},
        {"an unknown rounding", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Nearest"}}, 1, false, true, 0, std::nullopt,
         Adjustment::UpOnly},
        {"no adjustment", {{"QT_DPI_ADJUSTMENT_POLICY", "DontAdjustDpi"}}, 1, false, true, 0, std::nullopt,
         Adjustment::Disabled},
    };
    // Qt 5 leaves scaling by resolution off unless it is asked for. This attribute asks for it,
    // for the rows that expect byResolution to be true, and it stays set after the test.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : names) ::unsetenv(name);
        for (const auto& [name, value] : c.set) ::setenv(name, value, 1);
        const qel::gui::QtScaling scaling = qel::gui::QtScaling::FromEnvironment();
        // Exact comparison works because 1, 1.5 and 2 are all exact in binary.
        EXPECT_EQ(scaling.globalFactor, c.globalFactor);
        EXPECT_EQ(scaling.scaleFactorsSet, c.scaleFactorsSet);
        EXPECT_EQ(scaling.byResolution, c.byResolution);
        EXPECT_EQ(scaling.fontDpi, c.fontDpi);
        EXPECT_EQ(scaling.rounding, c.rounding);
        EXPECT_EQ(scaling.dpiAdjustment, c.adjustment);
    }
    for (const char* name : names) ::unsetenv(name);
}

// Read as Qt's X platform reads it, so the rounding is chosen for the resolution Qt scales by: a
// decimal value (as settings daemons write 1.6 times 96) was not read, and 144.0 drew at 2.
// qt_environment_x_test holds such values against Qt itself.
TEST(QtEnvironment, XftDpiAsQtReadsIt) {
    struct Case {
        const char* name;
        const char* resources;
        // Whole dots per inch, with 0 for none; a resource of zero or below ends as the same 0.
        int expected;
    };
    // The value must follow a colon and a tab, and the last line that can be read as a number
    // decides. Text that is no number, such as "144dpi", is passed over and leaves the 120 before
    // it. A number out of range is not passed over: 0, -5 and 1e30 replace the 120 and give 0.
    // Fractions round to the nearest whole, so 153.599609375 gives 154, 144.5 gives 145 and 0.4
    // gives 0.
    const Case cases[] = {
        {"none", "", 0},
        {"alone", "Xft.dpi:\t144\n", 144},
        {"among others, no last newline", "Xft.antialias:\t1\nXft.dpi:\t168\nXft.hinting:\t1", 168},
        {"the last of two", "Xft.dpi:\t120\nXft.dpi:\t144\n", 144},
        {"a space, not a tab", "Xft.dpi: 144\n", 0},
        {"144.0", "Xft.dpi:\t144.0\n", 144},
        {"168.0", "Xft.dpi:\t168.0\n", 168},
        {"1.6 times 96, as a settings daemon writes it", "Xft.dpi:\t153.599609375\n", 154},
        {"a half rounds up", "Xft.dpi:\t144.5\n", 145},
        {"an exponent", "Xft.dpi:\t1e3\n", 1000},
        {"white space around it", "Xft.dpi:\t 144 \r\n", 144},
        {"zero", "Xft.dpi:\t0\n", 0},
        {"negative", "Xft.dpi:\t-144\n", 0},
        {"another resource's dpi", "Xcursor.dpi:\t144\n*dpi:\t144\n", 0},
        {"an unreadable one leaves the one before", "Xft.dpi:\t120\nXft.dpi:\tlarge\n", 120},
        {"two points leave the one before", "Xft.dpi:\t120\nXft.dpi:\t144.0.0\n", 120},
        {"trailing text leaves the one before", "Xft.dpi:\t120\nXft.dpi:\t144dpi\n", 120},
        {"an empty one leaves the one before", "Xft.dpi:\t120\nXft.dpi:\t\n", 120},
        {"a last one of zero unsets it", "Xft.dpi:\t120\nXft.dpi:\t0\n", 0},
        {"a last negative one unsets it", "Xft.dpi:\t120\nXft.dpi:\t-5\n", 0},
        {"a last one below a dot unsets it", "Xft.dpi:\t120\nXft.dpi:\t0.4\n", 0},
        {"one too large for Qt unsets it", "Xft.dpi:\t120\nXft.dpi:\t1e30\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qel::gui::XftDpi(QByteArray(c.resources)), c.expected);
    }
}

// A settings daemon's Xft/DPI, read as Qt's X platform reads it, so the start rounds for the
// resolution Qt scales by: the program read the resources alone, and a daemon's 144 with none
// there drew at 2. qt_environment_x_test holds such settings against Qt itself.
TEST(QtEnvironment, SettingsDaemonXftDpiAsQtReadsIt) {
    using vorn::test::XSettings;
    struct Case {
        const char* name;
        // The raw bytes a daemon publishes. Reading stops where they end but keeps what was
        // complete: three bytes off the text behind Xft/DPI leave 144, one byte off the value
        // itself leaves nothing. The header takes 12 bytes, so 11 are too few, and its first byte
        // must be 0 or 1 for the byte order, which 2 is not.
        QByteArray settings;
        // Empty means that no usable setting was found. Zero and negative values come back as they
        // are, so a caller can tell "set to 0" from "not set", which the result of XftDpi does not
        // allow.
        std::optional<int> expected;
    };
    // The setting counts in 1024ths of a dot per inch, so 144 is stored as 147456. The rows that
    // cut bytes off start from this block.
    const QByteArray dpi144 = XSettings().Integer("Xft/DPI", 144 * 1024).Bytes();
    // The division by 1024 drops the fraction, where XftDpi rounds: 157286 is 153.6 and gives 153,
    // and 1000 gives 0. Text is accepted if it is a whole number, blanks around it allowed. Of two
    // entries with the same name the later wins only with a larger serial, and a serial of -1 is
    // not taken at all. The count in the header is an upper bound: 0 hides an entry that is there,
    // while 3 with a single entry still finds it.
    const Case cases[] = {
        {"none published", QByteArray(), std::nullopt},
        {"no Xft/DPI", XSettings().Integer("Xft/Antialias", 1).Text("Net/ThemeName", "Plain").Bytes(), std::nullopt},
        {"alone", dpi144, 144},
        {"in the other byte order", XSettings(true).Integer("Xft/DPI", 144 * 1024).Bytes(), 144},
        {"after a text and a colour",
         XSettings().Text("Net/ThemeName", "Plain").Colour("Gtk/Colour").Integer("Xft/DPI", 120 * 1024).Bytes(), 120},
        {"160 %, its fraction dropped", XSettings().Integer("Xft/DPI", 157286).Bytes(), 153},
        {"just under 144", XSettings().Integer("Xft/DPI", 144 * 1024 - 1).Bytes(), 143},
        {"zero", XSettings().Integer("Xft/DPI", 0).Bytes(), 0},
        {"under one", XSettings().Integer("Xft/DPI", 1000).Bytes(), 0},
        {"negative", XSettings().Integer("Xft/DPI", -144 * 1024).Bytes(), -144},
        {"as text", XSettings().Text("Xft/DPI", "147456").Bytes(), 144},
        {"as text with blanks", XSettings().Text("Xft/DPI", " 147456 ").Bytes(), 144},
        {"as text not a number", XSettings().Text("Xft/DPI", "144dpi").Bytes(), std::nullopt},
        {"a colour", XSettings().Colour("Xft/DPI").Bytes(), std::nullopt},
        {"another case", XSettings().Integer("xft/dpi", 144 * 1024).Bytes(), std::nullopt},
        {"a later one with a larger serial",
         XSettings().Integer("Xft/DPI", 120 * 1024, 1).Integer("Xft/DPI", 144 * 1024, 2).Bytes(), 144},
        {"a later one with the same serial",
         XSettings().Integer("Xft/DPI", 120 * 1024, 1).Integer("Xft/DPI", 144 * 1024, 1).Bytes(), 120},
        {"a serial below zero", XSettings().Integer("Xft/DPI", 144 * 1024, -1).Bytes(), std::nullopt},
        {"counted as none", XSettings().Integer("Xft/DPI", 144 * 1024).Bytes(0), std::nullopt},
        {"counted as more than there are", XSettings().Integer("Xft/DPI", 144 * 1024).Bytes(3), 144},
        {"a setting after it cut short",
         XSettings().Integer("Xft/DPI", 144 * 1024).Text("Net/ThemeName", "Plain").Bytes().chopped(3), 144},
        {"its value cut short", dpi144.chopped(1), std::nullopt},
        {"a header cut short", dpi144.left(11), std::nullopt},
        {"no byte order", QByteArray(1, '\2') + dpi144.mid(1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qel::gui::XSettingsXftDpi(c.settings), c.expected);
    }
}

// The platforms Qt tries, in the order it tries them: QT_QPA_PLATFORM's list, or -platform on the
// command line over it; without either the session's, X last. The program read Xft.dpi only
// where the variable started with xcb, so "wayland;xcb" on an X desktop drew 144 dpi at 2.
TEST(QtEnvironment, PlatformsInTheOrderQtTriesThem) {
    struct Case {
        const char* name;
        const char* platform;  // QT_QPA_PLATFORM; null: unset
        const char* session;   // XDG_SESSION_TYPE; null: unset
        const char* desktop;   // XDG_CURRENT_DESKTOP; null: unset
        // What follows the program's name on the command line, which the test puts in front.
        std::vector<const char*> arguments;
        std::string expected;  // the names, ';' between them
    };
    // Names are cut at their first colon and put in small letters, so "Wayland-EGL:x=1;XCB:y"
    // gives "wayland-egl;xcb". GNOME is found within the list "ubuntu:GNOME" and takes Wayland out
    // of the result. The last platform option wins, with one dash or two. An option that takes a
    // value uses up the next argument, so the -platform after -title is a title and "offscreen" is
    // not read as a platform.
    const Case cases[] = {
        {"nothing set: X", nullptr, nullptr, nullptr, {}, "xcb"},
        {"an X session", nullptr, "x11", nullptr, {}, "xcb"},
        {"a Wayland session: Wayland, then X", nullptr, "wayland", "KDE", {}, "wayland;xcb"},
        {"a Wayland session of GNOME: X", nullptr, "wayland", "ubuntu:GNOME", {}, "xcb"},
        {"a list, in its order", "wayland;xcb", nullptr, nullptr, {}, "wayland;xcb"},
        {"names with arguments, in capitals", "Wayland-EGL:x=1;XCB:y", nullptr, nullptr, {}, "wayland-egl;xcb"},
        {"the variable over the session", "offscreen", "x11", nullptr, {}, "offscreen"},
        {"-platform over the variable", "xcb", nullptr, nullptr, {"-platform", "offscreen;xcb"}, "offscreen;xcb"},
        {"--platform, the last one",
         "xcb",
         nullptr,
         nullptr,
         {"--platform", "offscreen", "-platform", "wayland"},
         "wayland"},
        {"a window title that reads -platform", "xcb", nullptr, nullptr, {"-title", "-platform", "offscreen"}, "xcb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.platform ? ::setenv("QT_QPA_PLATFORM", c.platform, 1) : ::unsetenv("QT_QPA_PLATFORM");
        c.session ? ::setenv("XDG_SESSION_TYPE", c.session, 1) : ::unsetenv("XDG_SESSION_TYPE");
        // Together with the removal of XDG_SESSION_DESKTOP below, this keeps the desktop the tests
        // happen to run on out of the result.
        c.desktop ? ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1) : ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("XDG_SESSION_DESKTOP");
        // The casts only suit the usual type of argv. The texts are string literals, so
        // QtPlatformNames may read them but must not write to them.
        std::vector<char*> argv = {const_cast<char*>("vorn-gui")};
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        const QList<QByteArray> names = qel::gui::QtPlatformNames(static_cast<int>(argv.size()), argv.data());
        // Joined into one text, so that a failure shows the whole list and a wrong order fails as
        // well as a wrong name.
        EXPECT_EQ(names.join(';').toStdString(), c.expected);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("XDG_SESSION_TYPE");
    ::unsetenv("XDG_CURRENT_DESKTOP");
}

// The rounding is set with the other attributes, from QT_FONT_DPI where it is set (off X here);
// QT_SCALE_FACTOR_ROUNDING_POLICY is left for Qt to read over it.
TEST(QtEnvironment, DisplayAttributesRoundAsTheDesktopSays) {
    using Policy = Qt::HighDpiScaleFactorRoundingPolicy;
    struct Case {
        const char* fontDpi;  // null: unset
        Policy expected;
    };
    // 144 is above 96 and so passes its 1.5 through; 96, or no value at all on a platform other
    // than X, keeps Qt's rounding.
    const Case cases[] = {{nullptr, Policy::Round}, {"96", Policy::Round}, {"144", Policy::PassThrough}};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "Floor", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontDpi ? c.fontDpi : "unset");
        c.fontDpi ? ::setenv("QT_FONT_DPI", c.fontDpi, 1) : ::unsetenv("QT_FONT_DPI");
        // The policy is static and would carry over from the row before: the second row expects
        // the same Round as the first and would pass even if nothing were set. Qt wants it set
        // before the application object is created, so none may exist by now.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Policy::Unset);
        // Named, so that the returned object lives until the end of the round and the checks run
        // while it is held.
        const qel::gui::DisplayHold display = qel::gui::SetDisplayAttributes();
        EXPECT_EQ(QGuiApplication::highDpiScaleFactorRoundingPolicy(), c.expected);
        // The environment's Floor is neither removed nor copied into the policy checked above.
        EXPECT_EQ(Get("QT_SCALE_FACTOR_ROUNDING_POLICY"), "Floor");
    }
    ::unsetenv("QT_FONT_DPI");
    ::unsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
}

}  // namespace
