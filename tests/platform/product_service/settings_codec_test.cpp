// Task settings between their wire form and the typed records: every record comes back as the
// same kind with the same values, and a malformed structure fails its decode only.

#include "settings_codec.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <functional>
#include <string>

#include "codec.h"
#include "framing.h"
#include "qel_common/records/task_settings.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace {

namespace codec = product_service::codec;
namespace settings = qel::settings;

// Pairs a record with the description the codec later uses to tell its kind. Nothing here ties T
// to meta, so the caller must pass the meta info of the same record type. The rows below pass
// temporaries that are gone before the holder is read, so they depend on the holder not pointing
// back at the argument.
template <class T>
ura::any_struct_t Hold(const T& record, const ura::detail::struct_meta_info& meta) {
    ura::any_struct_t held;
    held.assign(&record, &meta, codec::MakeHeapAllocator());
    return held;
}

// Through the text a frame carries, so a number that only looks like a flag (or the reverse)
// shows up.
ura::any_struct_t ThroughText(const ura::any_struct_t& held) {
    // Two layers are encoded here and undone in reverse below: the typed record becomes a wire
    // structure, and that becomes the JSON that is written out as text.
    const std::string text =
        Json::writeString(Json::StreamWriterBuilder(), codec::EncodeWireStruct(codec::EncodeSettings(held)));
    Json::Value parsed;
    // Throws because the gtest ASSERT macros work only in functions returning void. The exception
    // fails the running test and carries the text that would not parse.
    if (!codec::ParseDocument(text, parsed)) throw std::runtime_error("unparsable: " + text);
    return codec::DecodeSettings(codec::DecodeWireStruct(parsed));
}

// Called once to make the record and again to check the decoded one, so it must return the same
// values each time. In the first path, byte 0xE9 would open a three-byte UTF-8 sequence, but the
// letter t that follows cannot continue one.
settings::OdsSettings Ods() {
    settings::OdsSettings ods;
    ods.ActionOnThreat = 5;
    // A path that is no UTF-8, as the system's multibyte encoding may give.
    ods.ScanScopes.push_back(settings::ScanScope{ura::types::string8_t("/home/\xE9t\xE9"), true});
    // The second scope has the opposite flag and another path, so scopes that come back swapped,
    // or with one flag copied to both, do not match.
    ods.ScanScopes.push_back(settings::ScanScope{ura::types::string8_t("/srv"), false});
    ods.IsCustomScan = true;
    ods.IsSandbox = true;
    return ods;
}

// One record kind per row. The holders have no static type, which lets a single loop run all the
// kinds, while the typed knowledge stays inside the two functions.
struct RoundTripRow {
    const char* name;
    std::function<ura::any_struct_t()> make;
    // Compares the decoded record with the one made; false names a lost or changed field.
    std::function<bool(const ura::any_struct_t&)> same;
};

// Gives a row's check typed access to the holder. T has to be named at the call, since it cannot
// be deduced from a lambda passed for a std::function.
template <class T>
bool Cast(const ura::any_struct_t& held, const std::function<bool(const T&)>& check) {
    // A holder of another kind is expected to give null here, which counts as a mismatch and is
    // not dereferenced.
    const T* record = ura::anyptr_cast_checked<T>(held);
    return record && check(*record);
}

TEST(SettingsCodec, EveryRecordComesBackAsItsKindWithItsValues) {
    const RoundTripRow rows[] = {
        {"on-demand scan", [] { return Hold(Ods(), settings::kOdsSettingsMetaInfo); },
         [](const ura::any_struct_t& held) {
             return Cast<settings::OdsSettings>(held, [](const settings::OdsSettings& back) {
                 const settings::OdsSettings made = Ods();
                 // The size is compared first because the loop below indexes both lists up to 2; a
                 // shorter decoded list would be read past its end.
                 if (back.ScanScopes.size() != 2) return false;
                 for (std::size_t i = 0; i < 2; ++i)
                     if (back.ScanScopes[i].Path != made.ScanScopes[i].Path ||
                         back.ScanScopes[i].Enabled != made.ScanScopes[i].Enabled)
                         return false;
                 return back.ActionOnThreat == 5 && back.IsCustomScan && back.IsSandbox;
             });
         }},
        {"container scan",
         [] {
             // Three different numbers, so that two members exchanged on the way would show: 5, 2
             // and 1 have to return in ActionOnThreat, ContainerScanAction and ImageAction.
             return Hold(settings::ContainerScanSettings{5, 2, 1}, settings::kContainerScanSettingsMetaInfo);
         },
         [](const ura::any_struct_t& held) {
             return Cast<settings::ContainerScanSettings>(held, [](const settings::ContainerScanSettings& back) {
                 return back.ActionOnThreat == 5 && back.ContainerScanAction == 2 && back.ImageAction == 1;
             });
         }},
        {"behaviour detection",
         [] {
             // A number 1 beside a true flag is the pair most easily confused, as C++ converts
             // either into the other without complaint.
             return Hold(settings::BehaviorDetectionSettings{1, true}, settings::kBehaviorDetectionSettingsMetaInfo);
         },
         [](const ura::any_struct_t& held) {
             return Cast<settings::BehaviorDetectionSettings>(
                 held,
                 [](const settings::BehaviorDetectionSettings& back) { return back.TaskMode == 1 && back.useAEP; });
         }},
        {"anti-cryptor", [] { return Hold(settings::AntiCryptorSettings{0}, settings::kAntiCryptorSettingsMetaInfo); },
         [](const ura::any_struct_t& held) {
             return Cast<settings::AntiCryptorSettings>(
                 held, [](const settings::AntiCryptorSettings& back) { return back.ActionOnDetect == 0; });
         }},
        {"web threat protection",
         [] { return Hold(settings::WebThreatProtectionSettings{0}, settings::kWebThreatProtectionSettingsMetaInfo); },
         [](const ura::any_struct_t& held) {
             return Cast<settings::WebThreatProtectionSettings>(
                 held, [](const settings::WebThreatProtectionSettings& back) { return back.ActionOnDetect == 0; });
         }},
        {"device control",
         [] { return Hold(settings::DeviceControlSettings{0}, settings::kDeviceControlSettingsMetaInfo); },
         [](const ura::any_struct_t& held) {
             return Cast<settings::DeviceControlSettings>(
                 held, [](const settings::DeviceControlSettings& back) { return back.OperationMode == 0; });
         }},
        {"network threat protection",
         [] {
             // The lowest 32-bit value, -2147483648, checks that the sign and the full range
             // survive the text.
             return Hold(settings::NetworkThreatProtectionSettings{INT32_MIN},
                         settings::kNetworkThreatProtectionSettingsMetaInfo);
         },
         [](const ura::any_struct_t& held) {
             return Cast<settings::NetworkThreatProtectionSettings>(
                 held, [](const settings::NetworkThreatProtectionSettings& back) {
                     return back.NetworkAttackAction == INT32_MIN;
                 });
         }},
        {"application control",
         [] {
             // The highest value a signed 32-bit field holds, 2147483647. One more is refused, as
             // the out-of-range row of the malformed table shows.
             return Hold(settings::AppControlSettings{INT32_MAX, 0}, settings::kAppControlSettingsMetaInfo);
         },
         [](const ura::any_struct_t& held) {
             return Cast<settings::AppControlSettings>(held, [](const settings::AppControlSettings& back) {
                 return back.AppControlMode == INT32_MAX && back.ActionOnDetect == 0;
             });
         }},
        {"web control", [] { return Hold(settings::WebControlSettings{2}, settings::kWebControlSettingsMetaInfo); },
         [](const ura::any_struct_t& held) {
             return Cast<settings::WebControlSettings>(
                 held, [](const settings::WebControlSettings& back) { return back.WebControlAction == 2; });
         }},
    };
    for (const RoundTripRow& row : rows) {
        SCOPED_TRACE(row.name);
        const ura::any_struct_t made = row.make();
        const ura::any_struct_t back = ThroughText(made);
        // Stops the test here, because the next line reads through the meta pointer of the decoded
        // holder.
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back.meta()->id, made.meta()->id);
        // Checks only the members the row names. The comparison after it encodes both records
        // again and so covers whatever the encoder writes; JsonCpp holds values of different types
        // unequal, so 1 does not match true.
        EXPECT_TRUE(row.same(back));
        // The wire kinds stay: flags as flags, numbers as numbers.
        EXPECT_EQ(codec::EncodeSettings(back).fields, codec::EncodeSettings(made).fields);
    }
}

// A default structure and an empty holder stand for no settings, which is a valid state and not an
// error. A nonzero serid of an unknown kind is different: its decode throws.
TEST(SettingsCodec, EmptySettingsStayEmpty) {
    EXPECT_TRUE(codec::DecodeSettings(codec::WireStruct{}).empty());
    EXPECT_EQ(codec::EncodeSettings(ura::any_struct_t()).serid, 0u);
}

// Tolerance runs one way. The surplus AEPMode is dropped and the decode succeeds, whereas leaving
// out useAEP, which the record does have, is refused in the malformed table.
TEST(SettingsCodec, MembersTheRecordDoesNotKnowAreIgnored) {
    Json::Value fields;
    codec::ParseDocument(R"({"TaskMode":1,"useAEP":false,"AEPMode":3})", fields);
    // The fields do not say which record they belong to; the serid passed beside them selects it.
    const ura::any_struct_t held = codec::DecodeSettings({settings::BehaviorDetectionSettings::serid, fields});
    EXPECT_EQ(ura::anyptr_cast_checked<settings::BehaviorDetectionSettings>(held)->TaskMode, 1);
}

// The serid selects the record to decode as, and fields is the JSON text given to it. The text
// must itself be valid JSON, so that the refusal comes from the settings decoder and not from the
// parser.
struct MalformedRow {
    const char* name;
    std::uint32_t serid;
    const char* fields;
};

// A half-filled or mistyped record reaching the pages would compare garbage.
TEST(SettingsCodec, MalformedStructuresAreRefused) {
    // Apart from the two kind rows, each row has a known serid and a single defect, with its other
    // members well formed, so the refusal can be put down to that defect. For example, 2147483648
    // is INT32_MAX plus one, and the scope rows keep the three plain members correct. A new row
    // should keep to this.
    const MalformedRow rows[] = {
        {"unknown kind", 0x12345678, "{}"},
        {"statistics are no settings kind", 0xD68120ED, "{}"},
        {"missing field", settings::BehaviorDetectionSettings::serid, R"({"TaskMode":1})"},
        {"flag where a number belongs", settings::BehaviorDetectionSettings::serid,
         R"({"TaskMode":true,"useAEP":true})"},
        {"number where a flag belongs", settings::BehaviorDetectionSettings::serid, R"({"TaskMode":1,"useAEP":1})"},
        {"number out of range", settings::WebControlSettings::serid, R"({"WebControlAction":2147483648})"},
        {"fraction", settings::WebControlSettings::serid, R"({"WebControlAction":1.5})"},
        {"text where a number belongs", settings::AntiCryptorSettings::serid, R"({"ActionOnDetect":"1"})"},
        {"scopes not a list", settings::OdsSettings::serid,
         R"({"ActionOnThreat":1,"ScanScopes":{},"IsCustomScan":false,"IsSandbox":false})"},
        {"scope not a record", settings::OdsSettings::serid,
         R"({"ActionOnThreat":1,"ScanScopes":["/"],"IsCustomScan":false,"IsSandbox":false})"},
        {"scope path not text", settings::OdsSettings::serid,
         R"({"ActionOnThreat":1,"ScanScopes":[{"Path":7,"Enabled":true}],"IsCustomScan":false,"IsSandbox":false})"},
    };
    for (const MalformedRow& row : rows) {
        SCOPED_TRACE(row.name);
        Json::Value fields;
        ASSERT_TRUE(codec::ParseDocument(row.fields, fields));
        // Only CodecError or a type derived from it passes; a different exception, such as one
        // from the JSON library, fails the row.
        EXPECT_THROW(codec::DecodeSettings({row.serid, fields}), codec::CodecError);
    }
}

}  // namespace
