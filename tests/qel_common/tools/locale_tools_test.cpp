/*
 * Covers splitting a locale name into language and region, choosing a supported language, and
 * applying a locale to the process. The table feeds the parsed language straight into the choice,
 * also after a parsing error, as a caller falling back to a default would. The SetLocale tests
 * change the process-wide C locale and the LC_ALL variable, so their fixture saves and restores
 * both.
 */
#include "qel_common/tools/locale_tools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

struct LangCase {
    const char* locale;
    ura::result_t result;
    const char* language;
    const char* languageAndRegion;
    const char* chosen;
};

// Guards the scan's states: language read before a fault is kept, only "zh_TW" is traditional.
TEST(GetLangFromLocale, TableOfLocaleNames) {
    // The region must be upper case and cannot be followed by another '_', yet it may be empty, as
    // in "en_". On a fault the region output stays empty, so "ru_RU_x" yields only "ru". A
    // well-formed but unsupported language such as "pt" parses successfully and falls back to "en"
    // only in the choice.
    const LangCase cases[] = {
        {"en_US.UTF-8", 0, "en", "en_US", "en"},
        {"ru_RU.UTF-8", 0, "ru", "ru_RU", "ru"},
        {"de_DE.UTF-8", 0, "de", "de_DE", "de"},
        {"fr_FR", 0, "fr", "fr_FR", "fr"},
        {"ja_JP.UTF-8", 0, "ja", "ja_JP", "ja"},
        {"zh_TW.UTF-8", 0, "zh-hant", "zh_TW", "zh-hant"},
        {"zh_CN.UTF-8", 0, "zh-hans", "zh_CN", "zh-hans"},
        {"zh_HK.UTF-8", 0, "zh-hans", "zh_HK", "zh-hans"},
        {"zh_SG", 0, "zh-hans", "zh_SG", "zh-hans"},
        {"en_", 0, "en", "en_", "en"},
        {"pt_BR.UTF-8", 0, "pt", "pt_BR", "en"},
        {"C", ura::errors::eInvalidArgument, "", "", "en"},
        {"POSIX", ura::errors::eInvalidArgument, "", "", "en"},
        {"C.UTF-8", ura::errors::eInvalidArgument, "", "", "en"},
        {"ru", ura::errors::eInvalidArgument, "", "", "en"},
        {"", ura::errors::eInvalidArgument, "", "", "en"},
        // A leading '_' is no language; the next '_' ends one that starts at the first byte.
        {"_en_US", 0, "_en", "_en_US", "en"},
        {"ru_ru.UTF-8", ura::errors::eInvalidArgument, "ru", "", "ru"},
        {"ru_RU_x", ura::errors::eInvalidArgument, "ru", "", "ru"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // New strings for each row keep a result from leaking into the next, which matters for
        // rows that expect empty output.
        std::string language;
        std::string region;
        EXPECT_EQ(qel::tools::GetLangFromLocale(c.locale, language, region), c.result);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(region, c.languageAndRegion);
        EXPECT_EQ(qel::tools::ChooseSupportedLang(language), c.chosen);
    }
}

TEST(ChooseSupportedLang, ExactLowerCaseOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"en", "en"}, {"ru", "ru"}, {"zh-hans", "zh-hans"}, {"zh-hant", "zh-hant"},
        {"Ru", "en"}, {"EN", "en"}, {"Zh-Hans", "en"}, {"zh", "en"}, {"", "en"}, {"pt", "en"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qel::tools::ChooseSupportedLang(in), out) << in;
    // The vectors are compared in order, so the sequence of the languages is fixed here too.
    EXPECT_EQ(qel::tools::GetSupportedLangs(),
              (std::vector<std::string>{"en", "ru", "de", "fr", "ja", "zh-hans", "zh-hant"}));
}

class SetLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null name only queries the locale. The answer is copied because a later setlocale call
        // may overwrite the returned buffer.
        m_saved = std::setlocale(LC_ALL, nullptr);
        const char* env = std::getenv("LC_ALL");
        // getenv returns null for an unset variable, and a std::string cannot be built from null.
        m_savedEnv = env ? env : "";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, m_saved.c_str());
        setenv("LC_ALL", m_savedEnv.c_str(), 1);
    }
    std::string m_saved;
    std::string m_savedEnv;
};

TEST_F(SetLocaleTest, NullAndEmptyApplyC) {
    // The cast gives both elements the type const char*, which the braced list needs to deduce one
    // type.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        // Moving away from "C" first makes the later checks prove a change, also on the second
        // pass.
        ASSERT_EQ(qel::tools::SetLocale("C.UTF-8"), 0);
        EXPECT_EQ(qel::tools::SetLocale(name), 0);
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
        EXPECT_STREQ(std::getenv("LC_ALL"), "C");
    }
}

TEST_F(SetLocaleTest, UnknownLocaleChangesNothing) {
    ASSERT_EQ(qel::tools::SetLocale("C.UTF-8"), 0);
    EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
    // The variable must not be changed for a locale that cannot be applied, or it would disagree
    // with the locale in force.
    EXPECT_EQ(qel::tools::SetLocale("xx_NOWHERE.UTF-8"), ura::errors::eUnspecified);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
    EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
}

}  // namespace
