// The pages' settings reads and writes against a real stand-in service, and against a small
// fake where the exact list sent or a record's exact content matters.

#include "gui/settings_manager/product_settings_actions.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <QCoreApplication>
#include <QTranslator>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/interfaces/app_state.h"
#include "standin_remote.h"

namespace {

using qel::gui::ProductSettingsActions;

// A remote locator whose every lookup raises, as a broken connection layer might.
class ThrowingRemote final : public ura::IServiceLocator {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetInterface(ura::iid_t, std::uint32_t, void**) override { throw std::runtime_error("lookup"); }
};

// QueryInterface of a fake with one interface.
template <class I>
ura::result_t Answer(I* self, ura::iid_t iid, void** out) {
    if (iid != I::iid && iid != ura::IObject::iid) return ura::errors::eNoInterface;
    *out = self;
    return ura::sOk;
}

// Keeps every change list it is sent and answers with a chosen code.
class RecordingSettingsHandler final : public qel::IAppSettingsHandler {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override { return Answer(this, iid, out); }
    ura::result_t GetAppSettings(qel::settings::AppSettings&) override { return answer; }
    ura::result_t SetAppSettings(const qel::settings::SettingsChangeList& changes, qel::ValidationMessages&,
                                 const qel::SettingsRequestContext& request) override {
        sent.push_back(changes);
        requestFlags.push_back(request.requestFlag);
        return answer;
    }
    std::vector<qel::settings::SettingsChangeList> sent;
    std::vector<bool> requestFlags;
    ura::result_t answer = ura::sOk;
};

class FixedAppInfo final : public qel::IAppInfoProvider {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override { return Answer(this, iid, out); }
    ura::result_t GetAppInfo(qel::AppInfo& out) override {
        out = info;
        return ura::sOk;
    }
    qel::AppInfo info;
};

bool HasLine(const vorn::test::RecordingTracer& tracer, const std::string& text) {
    for (const std::string& line : tracer.Texts())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class ProductSettingsActionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(m_standin.Connect()); }

    Json::Value State() {
        Json::Value state;
        std::string errors;
        const std::string text = m_standin.m_service.Ctl({"state"});
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &state, &errors)) << errors;
        return state;
    }

    vorn::test::StandinRemote m_standin;
    ProductSettingsActions m_actions{&m_standin.m_local};
};

// The pop-up model shows an event unless the answer is exactly 1, so a missing interface or a
// failing call must not come back as 1, and an exception must come back as a failure too.
TEST_F(ProductSettingsActionsTest, PopUpSwitch) {
    struct Row {
        const char* name;
        std::vector<std::vector<std::string>> ctl;
        ura::result_t expected;
    };
    const std::vector<Row> rows = {
        {"pop-ups off", {{"popups", "off"}}, ura::sFalse},
        {"pop-ups on", {{"popups", "on"}}, ura::sOk},
        {"the call fails",
         {{"popups", "off"}, {"fail", "0x13B510E3", "3", "0x80000046"}},
         ura::errors::eInvalidArgument},
        {"no interface", {{"fail", "clear"}, {"fail-lookup", "0x13B510E3"}}, ura::errors::eNoInterface},
    };
    for (const Row& row : rows) {
        for (const auto& command : row.ctl) m_standin.m_service.Ctl(command);
        EXPECT_EQ(m_actions.IsShowPopUpNotificationsEnabled(m_standin.m_remote.get()), row.expected) << row.name;
    }
    ThrowingRemote throwing;
    EXPECT_EQ(m_actions.IsShowPopUpNotificationsEnabled(&throwing), ura::errors::eUnspecified);
    EXPECT_TRUE(HasLine(m_standin.m_tracer, "Cannot get ShowPopUpNotifications settings"));
}

// Any non-negative answer is success; a failure keeps its code; an exception is 1.
TEST_F(ProductSettingsActionsTest, AppSettingsReads) {
    struct Row {
        const char* name;
        std::vector<std::string> ctl;
        ura::result_t expected;
    };
    const std::vector<Row> rows = {
        {"the service answers 2", {"app-settings-read", "1", "2"}, ura::sOk},
        {"the service refuses", {"app-settings-read", "1", "0x80000045"}, ura::errors::eAccessDenied},
        {"no interface", {"fail-lookup", "0x9D6CC750"}, ura::errors::eNoInterface},
    };
    for (const Row& row : rows) {
        m_standin.m_service.Ctl(row.ctl);
        qel::settings::AppSettings settings;
        EXPECT_EQ(m_actions.GetAppSettings(m_standin.m_remote.get(), settings), row.expected) << row.name;
    }
    EXPECT_TRUE(HasLine(m_standin.m_tracer, "Cannot get application settings"));
    EXPECT_TRUE(HasLine(m_standin.m_tracer, "Cannot get interface IAppSettingsHandler"));

    ThrowingRemote throwing;
    qel::settings::AppSettings settings;
    qel::AppInfo info;
    EXPECT_EQ(m_actions.GetAppSettings(&throwing, settings), ura::sFalse);
    EXPECT_EQ(m_actions.GetAppInfo(&throwing, info), ura::sFalse);
    EXPECT_TRUE(HasLine(m_standin.m_tracer, "cannot get app settings"));
    EXPECT_TRUE(HasLine(m_standin.m_tracer, "cannot get app info"));
}

// The trace level change arrives as one change named after the level, and the service applies it.
TEST_F(ProductSettingsActionsTest, ChangeTraceLevelReachesTheService) {
    EXPECT_EQ(m_actions.ChangeTraceLevel(m_standin.m_remote.get(), 2), ura::sOk);
    EXPECT_EQ(State()["product"]["appSettings"]["TraceLevel"].asInt(), 2);
    EXPECT_EQ(m_actions.ChangeTraceLevel(m_standin.m_remote.get(), 0), ura::sOk);
    EXPECT_EQ(State()["product"]["appSettings"]["TraceLevel"].asInt(), 0);

    // The refusals of the service are exceptions of the action: the caller sees 1 only.
    m_standin.m_service.Ctl({"app-settings-answer", "0xAD280003", "939:locked"});
    EXPECT_EQ(m_actions.ChangeTraceLevel(m_standin.m_remote.get(), 3), ura::sFalse);
    EXPECT_TRUE(HasLine(m_standin.m_tracer, "cannot set app settings"));

    // A code in neither result table is described with its hexadecimal digits.
    m_standin.m_service.Ctl({"app-settings-answer", "0x80000046"});
    EXPECT_EQ(m_actions.ChangeTraceLevel(m_standin.m_remote.get(), 3), ura::errors::eInvalidArgument);
    EXPECT_TRUE(HasLine(m_standin.m_tracer, "The operation failed with result 0x80000046.\n"));
}

TEST(ProductSettingsActionsSent, ChangeTraceLevelSendsOneNamedChange) {
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator local;
    local.Add(ura::ITracer::iid, &tracer);
    RecordingSettingsHandler handler;
    vorn::test::MapServiceLocator remote;
    remote.Add(qel::IAppSettingsHandler::iid, &handler);
    ProductSettingsActions actions(&local);

    const struct {
        std::int32_t level;
        const char* value;
    } rows[] = {{2, "Detailed"}, {0, "None"}, {3, "MediumDetailed"}};
    for (const auto& row : rows) {
        handler.sent.clear();
        EXPECT_EQ(actions.ChangeTraceLevel(&remote, row.level), ura::sOk) << row.value;
        ASSERT_EQ(handler.sent.size(), 1u) << row.value;
        const qel::settings::SettingsChangeList& list = handler.sent.front();
        EXPECT_EQ(list.settingsId, 0x6009A125u);
        ASSERT_EQ(list.changes.size(), 1u);
        EXPECT_EQ(std::string(list.changes[0].name.data(), list.changes[0].name.size()), "TraceLevel");
        EXPECT_EQ(std::string(list.changes[0].value.data(), list.changes[0].value.size()), row.value);
        EXPECT_FALSE(list.extra.has_value());
        EXPECT_FALSE(list.clearNodes);
        EXPECT_FALSE(handler.requestFlags.back());
    }

    // A level without a name is refused before anything is sent.
    handler.sent.clear();
    EXPECT_THROW(actions.ChangeTraceLevel(&remote, 4), std::runtime_error);
    EXPECT_TRUE(handler.sent.empty());
}

// The release date in local time with the interface's pattern, taken at the first call and
// kept; databases not loaded leave the text alone.
TEST(ProductSettingsActionsDate, BasesDate) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    int argc = 1;
    char name[] = "product_settings_actions_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(VORN_TRANSLATION_EN)));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));

    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator local;
    local.Add(ura::ITracer::iid, &tracer);
    FixedAppInfo provider;
    vorn::test::MapServiceLocator remote;
    remote.Add(qel::IAppInfoProvider::iid, &provider);
    ProductSettingsActions actions(&local);

    std::string date = "untouched";
    provider.info.basesInfo.state = 0;
    EXPECT_EQ(actions.GetAvBasesDate(&remote, date), ura::sFalse);
    EXPECT_EQ(date, "untouched");
    EXPECT_TRUE(HasLine(tracer, "AV bases is not loaded"));

    provider.info.basesInfo.state = 1;
    // A deviation: a release time of 0 is no time; it read "1601-01-01 00:00".
    provider.info.basesInfo.releaseDate = 0;
    EXPECT_EQ(actions.GetAvBasesDate(&remote, date), ura::sOk);
    EXPECT_EQ(date, "unknown");

    provider.info.basesInfo.releaseDate = 116444736000000000;
    EXPECT_EQ(actions.GetAvBasesDate(&remote, date), ura::sOk);
    EXPECT_EQ(date, "1970-01-01 00:00");

    QCoreApplication::removeTranslator(&translator);
    provider.info.basesInfo.releaseDate += 90 * 10000000LL;
    EXPECT_EQ(actions.GetAvBasesDate(&remote, date), ura::sOk);
    EXPECT_EQ(date, "1970-01-01 00:01") << "the pattern is made once";

    remote.Fail(qel::IAppInfoProvider::iid, ura::errors::eAccessDenied);
    EXPECT_EQ(actions.GetAvBasesDate(&remote, date), ura::errors::eAccessDenied);
}

}  // namespace
