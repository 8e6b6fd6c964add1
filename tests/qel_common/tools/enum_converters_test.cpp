/*
 * Converts enumeration values to names and names back, and checks the results against the lookup
 * tables. The list enumerations.def is included twice with different macro definitions: first to
 * count how many enumerations offer a direction, then to run the entries of their tables through
 * the directions they offer. The macros are undefined after an inclusion so that the next one can
 * give them a new meaning. The remaining tests pin the exact error messages, the bool conversions
 * and a few individual values.
 */
#include "qel_common/tools/enum_converters.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "qel_common/tools/enum_tables.h"

namespace {

using qel::tools::EnumToString;
using qel::tools::StringToEnum;
namespace types = qel::types;

// Returns the message of a thrown std::runtime_error, or a marker text that no expected message
// equals, so a call that fails to throw shows up as a mismatch. An exception of another kind is
// not caught here and fails the test by itself.
template <typename F>
std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no exception>";
}

// Lowers letters at even positions and raises those at odd ones: "TaskState" becomes "tAsKsTaTe".
// Digits and underscores pass through unchanged, and the plain range checks keep the result
// independent of the locale.
std::string MixCase(const std::string& text) {
    std::string mixed = text;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const char c = mixed[i];
        if (i % 2 == 0 && c >= 'A' && c <= 'Z') mixed[i] = static_cast<char>(c - 'A' + 'a');
        if (i % 2 == 1 && c >= 'a' && c <= 'z') mixed[i] = static_cast<char>(c - 'a' + 'A');
    }
    return mixed;
}

// The converters an enumeration offers, read from the same list that declares them.
enum class Converters { Both, ToName, FromName, NoConverter };

struct Instances {
    // The zero initialisers are needed because CountInstances creates this struct in a constexpr
    // function, where an uninitialised local was not allowed before C++20.
    int fromName = 0;
    int toName = 0;
};

constexpr Instances CountInstances() {
    Instances counts;
// The comparisons yield 0 or 1, so an enumeration marked Both raises both counters, ToName or
// FromName raises one, and NoConverter raises neither.
#define QEL_ENUM_BEGIN(Name, table, converters)                                                   \
    counts.fromName += (Converters::converters == Converters::Both || Converters::converters == Converters::FromName); \
    counts.toName += (Converters::converters == Converters::Both || Converters::converters == Converters::ToName);
// Members do not matter for the count, so their macro expands to nothing.
#define QEL_VALUE(name, number)
#define QEL_ENUM_END()
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END
    return counts;
}

// 64 name-to-value and 91 value-to-name enumerations, bool aside.
TEST(EnumConverters, InstanceCounts) {
    // Being constexpr, the count is worked out at compile time from the list alone, without
    // touching the tables.
    constexpr Instances counts = CountInstances();
    EXPECT_EQ(counts.fromName, 64);
    EXPECT_EQ(counts.toName, 91);
}

// The direction is a template argument so that if constexpr can discard the branch an enumeration
// does not offer; an ordinary if would still instantiate the converter that the list says is not
// there.
template <typename T, Converters converters>
void ExpectRoundTrips(unsigned int tableIndex) {
    const qel::tools::EnumTable& table = qel::tools::GetEnumTables()[tableIndex];
    // With an empty table the loop below would pass without checking anything. The assertion
    // leaves only this function, so the enumerations after it are still checked.
    ASSERT_FALSE(table.empty()) << tableIndex;
    for (const auto& entry : table) {
        const auto value = static_cast<T>(entry.value);
        if constexpr (converters == Converters::Both || converters == Converters::ToName) {
            EXPECT_EQ(EnumToString<T>(value), entry.name) << "table " << tableIndex;
        }
        if constexpr (converters == Converters::Both || converters == Converters::FromName) {
            EXPECT_EQ(StringToEnum<T>(entry.name), value) << entry.name;
            // The alternating case matches neither the stored spelling nor a fully lowered or
            // raised one, so the search has to fold both sides.
            EXPECT_EQ(StringToEnum<T>(MixCase(entry.name)), value) << MixCase(entry.name);
        }
    }
}

// Every instance, every entry: both directions agree, in any letter case.
TEST(EnumConverters, EveryInstanceConvertsEveryEntry) {
// Expands to one call per enumeration, with the type, the direction and the table index all taken
// from the same list entry.
#define QEL_ENUM_BEGIN(Name, table, converters) \
    ExpectRoundTrips<types::Name::Type, Converters::converters>(table);
#define QEL_VALUE(name, number)
#define QEL_ENUM_END()
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END
}

TEST(EnumConverters, BoolUsesTheBooleanNames) {
    for (const char* yes : {"Yes", "yes", "YES", "yEs"}) EXPECT_TRUE(StringToEnum<bool>(yes)) << yes;
    for (const char* no : {"No", "no", "NO", "nO"}) EXPECT_FALSE(StringToEnum<bool>(no)) << no;
    EXPECT_EQ(EnumToString(true), "Yes");
    EXPECT_EQ(EnumToString(false), "No");
    // types::Boolean is an enumeration separate from bool, yet it has to print the same name.
    EXPECT_EQ(EnumToString(types::Boolean::Yes), "Yes");
    // Numbers, other words for truth and surrounding spaces are refused: the text is neither
    // trimmed nor interpreted, and it comes back unchanged in the message.
    for (const std::string text : {"1", "true", " Yes", "Yes ", ""}) {
        EXPECT_EQ(ErrorOf([&] { StringToEnum<bool>(text); }), "There is no such 'bool' value: " + text);
    }
    // Written out in full to show the two spaces: one ends the message, the other belongs to the
    // refused text.
    EXPECT_EQ(ErrorOf([] { StringToEnum<bool>(" Yes"); }), "There is no such 'bool' value:  Yes");
}

// Messages about names quote the type as 'TaskState::Type', while those about values, tested
// below, quote just 'DangerLevel'. The two forms are not interchangeable.
TEST(EnumConverters, UnknownNamesThrowWithTheTypeName) {
    EXPECT_EQ(ErrorOf([] { StringToEnum<types::TaskState::Type>("Running"); }),
              "There is no such 'TaskState::Type' value: Running");
    // An empty name is refused like any other unknown one, which leaves the message ending in the
    // space after the colon.
    EXPECT_EQ(ErrorOf([] { StringToEnum<types::EventName::Type>(""); }),
              "There is no such 'EventName::Type' value: ");
    // A number in text form is not a name, even where the enumeration has a member with that
    // value: DangerLevel has a member equal to 1.
    EXPECT_EQ(ErrorOf([] { StringToEnum<types::DangerLevel::Type>("1"); }),
              "There is no such 'DangerLevel::Type' value: 1");
    EXPECT_EQ(ErrorOf([] { StringToEnum<types::EventName::Type>("HostIsolationCancelled"); }),
              "There is no such 'EventName::Type' value: HostIsolationCancelled");
}

TEST(EnumConverters, UnknownValuesThrowInUnsignedForm) {
    EXPECT_EQ(ErrorOf([] { EnumToString(static_cast<types::DangerLevel::Type>(6)); }),
              "EnumToString, invalid 'DangerLevel' enum value: 6");
    // The value is printed as an unsigned 32-bit number, so -1 appears as 4294967295.
    EXPECT_EQ(ErrorOf([] { EnumToString(static_cast<types::DangerLevel::Type>(-1)); }),
              "EnumToString, invalid 'DangerLevel' enum value: 4294967295");
    EXPECT_EQ(ErrorOf([] { EnumToString(static_cast<types::DeviceClass::Type>(8)); }),
              "EnumToString, invalid 'DeviceClass' enum value: 8");
    // Zero is not a default that always has a name; QelRole has no member for it.
    EXPECT_EQ(ErrorOf([] { EnumToString(static_cast<types::QelRole::Type>(0)); }),
              "EnumToString, invalid 'QelRole' enum value: 0");
    EXPECT_EQ(ErrorOf([] { EnumToString(static_cast<types::PacketRuleProtocol::Type>(5)); }),
              "EnumToString, invalid 'PacketRuleProtocol' enum value: 5");
    EXPECT_EQ(ErrorOf([] { EnumToString(static_cast<types::EventName::Type>(268)); }),
              "EnumToString, invalid 'EventName' enum value: 268");
    EXPECT_EQ(ErrorOf([] { EnumToString(static_cast<types::AdditionalName::Type>(190)); }),
              "EnumToString, invalid 'AdditionalName' enum value: 190");
}

// Spot checks on values a caller could get wrong by guessing from neighbours.
TEST(EnumConverters, NamedValues) {
    EXPECT_EQ(StringToEnum<types::EventName::Type>("taskstatechanged"), types::EventName::TaskStateChanged);
    EXPECT_EQ(types::EventName::TaskStateChanged, 1);
    // Placeholder members such as _unused7 are ordinary entries and convert like the others.
    EXPECT_EQ(EnumToString(types::EventName::_unused7), "_unused7");
    EXPECT_EQ(types::EventName::ObjectRestoreFromBackupFailed, 249);
    EXPECT_EQ(StringToEnum<types::DangerLevel::Type>("_deprecatedHigh"), 1);
    EXPECT_EQ(EnumToString(types::DangerLevel::Informational), "Informational");
    EXPECT_EQ(EnumToString(types::AdditionalName::_unused2), "_unused2");
    EXPECT_EQ(EnumToString(types::AdditionalName::URL), "URL");
    // TCP is a member of more than one enumeration, so the type of the argument decides which
    // table is searched.
    EXPECT_EQ(EnumToString(types::PacketRuleProtocol::TCP), "TCP");
    EXPECT_EQ(types::InternetProtocol::TCP, 3);
    EXPECT_EQ(StringToEnum<types::ObjectName::Type>("url"), types::ObjectName::URL);
    EXPECT_EQ(types::NetworkAdapterPolicy::DependsOnBus, 2);
    EXPECT_EQ(StringToEnum<types::MdrStatusChangeReason::Type>("InvalidCertificate"), 3);
    EXPECT_EQ(StringToEnum<types::ProtectionMode::Type>("default"), types::ProtectionMode::Default);
    EXPECT_EQ(types::EdrBasalStatus::Disabled, 1);
}

// Any has all 32 bits set. Passing -1 therefore gives a name here, whereas the same value throws
// for DangerLevel, and the enumeration's other values, such as 203, keep their own names.
TEST(EnumConverters, ContentCategoryAnyIsAllOnes) {
    EXPECT_EQ(static_cast<std::uint32_t>(types::ContentCategory::Any), 0xFFFFFFFFu);
    EXPECT_EQ(EnumToString(static_cast<types::ContentCategory::Type>(-1)), "Any");
    EXPECT_EQ(StringToEnum<types::ContentCategory::Type>("ANY"), types::ContentCategory::Any);
    EXPECT_EQ(EnumToString(types::ContentCategory::GenerativeAITools), "GenerativeAITools");
    EXPECT_EQ(types::ContentCategory::GenerativeAITools, 203);
}

}  // namespace
