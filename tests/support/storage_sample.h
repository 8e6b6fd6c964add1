/*
 * Pairs a small tree of structs with hand-written tables that let a serializer find their members
 * at run time. Each struct has a serid, a table giving its fields by kind, name and offset, and a
 * record that joins serid, size, table and descriptor. A row whose member is itself a struct names
 * that struct by serid, so the number is the only link from the row to the nested record. The
 * tables stand apart from the structs: a member added, renamed or retyped needs its row changed by
 * hand, and the compiler does not notice a missing row.
 */
#pragma once

// A settings structure with a field of every kind the storage serializer knows: each scalar
// type, a nested structure, an embedded part, lists of values and of structures, and hidden
// fields. Register its records with the storage services before use.

#include <cstddef>
#include <cstdint>

#include "ura/storage/fields.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace vorn::test {

struct SampleRule {
    // Must differ from the serids of the other structs, as the Rules row in kSettingsFields
    // identifies its element type by this number.
    static constexpr ura::types::serid_t serid = 0x5A3F0101;
    ura::types::string8_t Name;
    std::int32_t Weight = 0;
};

// Fields of this part are written as fields of the structure that holds it.
struct SampleExtra {
    static constexpr ura::types::serid_t serid = 0x5A3F0102;
    std::uint32_t ExtraCount = 3;
};

// Held twice by SampleSettings, as Scan and as nodisplay_scan: both rows share this serid and one
// field table, and differ only in name and offset.
struct SampleScan {
    static constexpr ura::types::serid_t serid = 0x5A3F0103;
    std::int32_t Mode = 1;
    ura::types::string16_t Folder = u"/tmp";
};

struct SampleSettings {
    static constexpr ura::types::serid_t serid = 0x5A3F0100;
    bool Enabled = true;
    // A number to the serializer, not text: 'x' is held as 120.
    std::uint8_t Letter = 'x';
    // Negative, so the sign has to survive: the same 16 bits read as unsigned give 65534.
    std::int16_t Small = -2;
    std::uint16_t Port = 8080;
    std::int32_t TraceLevel = 0;
    std::uint32_t Count = 7;
    // Below the 32-bit minimum of -2147483648; cut to its low 32 bits it would read -705032704.
    std::int64_t Big = -5000000000;
    // Above the signed 64-bit maximum of 9223372036854775807; the same bits read as signed give
    // -446744073709551616.
    std::uint64_t Huge = 18000000000000000000ull;
    // Both 1.5 and the 0.25 below are exact in binary, so a value read back can be compared with
    // ==.
    double Ratio = 1.5;
    float Scale = 0.25f;
    ura::types::string8_t Path = "/var/x";
    // Holds one letter outside ASCII: four UTF-16 units here, but five bytes in UTF-8.
    ura::types::string16_t Title = u"t\u00e9st";
    SampleScan Scan;
    SampleExtra Extra;
    ura::types::vector_t<ura::types::string8_t> List;
    ura::types::vector_t<SampleRule> Rules;
    // Its row carries no flag, so within the table only the name sets it apart from Path.
    ura::types::string8_t nodisplay_note = "hidden";
    // Its row is the one with kFieldFlagNoValue; the name alone gives no hint of that.
    bool Locked = false;
    SampleScan nodisplay_scan;
};

namespace sample_detail {
using ura::detail::Field;
using ura::detail::ListField;
namespace k = ura::detail;

// The record gets no row count, so the end entry has to stay last and new rows go before it.
inline const ura::detail::struct_field_info kRuleFields[] = {
    Field(k::kFieldString8, "Name", offsetof(SampleRule, Name), sizeof(ura::types::string8_t)),
    Field(k::kFieldInt32, "Weight", offsetof(SampleRule, Weight), 4),
    k::kFieldTableEndEntry,
};
inline const ura::detail::struct_field_info kExtraFields[] = {
    Field(k::kFieldUInt32, "ExtraCount", offsetof(SampleExtra, ExtraCount), 4),
    k::kFieldTableEndEntry,
};
inline const ura::detail::struct_field_info kScanFields[] = {
    Field(k::kFieldInt32, "Mode", offsetof(SampleScan, Mode), 4),
    Field(k::kFieldString16, "Folder", offsetof(SampleScan, Folder), sizeof(ura::types::string16_t)),
    k::kFieldTableEndEntry,
};
// Kind and size must both match the member's type, as with Port: kFieldUInt16 and 2. Scan and
// Extra both put a serid in place of a kind, and kFieldFlagEmbedded is what makes Extra differ.
// ListField takes the element type as its template argument and is given no size.
inline const ura::detail::struct_field_info kSettingsFields[] = {
    Field(k::kFieldBool, "Enabled", offsetof(SampleSettings, Enabled), 1),
    Field(k::kFieldUInt8, "Letter", offsetof(SampleSettings, Letter), 1),
    Field(k::kFieldInt16, "Small", offsetof(SampleSettings, Small), 2),
    Field(k::kFieldUInt16, "Port", offsetof(SampleSettings, Port), 2),
    Field(k::kFieldInt32, "TraceLevel", offsetof(SampleSettings, TraceLevel), 4),
    Field(k::kFieldUInt32, "Count", offsetof(SampleSettings, Count), 4),
    Field(k::kFieldInt64, "Big", offsetof(SampleSettings, Big), 8),
    Field(k::kFieldUInt64, "Huge", offsetof(SampleSettings, Huge), 8),
    Field(k::kFieldDouble, "Ratio", offsetof(SampleSettings, Ratio), 8),
    Field(k::kFieldFloat, "Scale", offsetof(SampleSettings, Scale), 4),
    Field(k::kFieldString8, "Path", offsetof(SampleSettings, Path), sizeof(ura::types::string8_t)),
    Field(k::kFieldString16, "Title", offsetof(SampleSettings, Title), sizeof(ura::types::string16_t)),
    Field(SampleScan::serid, "Scan", offsetof(SampleSettings, Scan), sizeof(SampleScan)),
    Field(SampleExtra::serid, "Extra", offsetof(SampleSettings, Extra), sizeof(SampleExtra), k::kFieldFlagEmbedded),
    ListField<ura::types::string8_t>(k::kFieldString8, "List", offsetof(SampleSettings, List)),
    ListField<SampleRule>(SampleRule::serid, "Rules", offsetof(SampleSettings, Rules)),
    Field(k::kFieldString8, "nodisplay_note", offsetof(SampleSettings, nodisplay_note), sizeof(ura::types::string8_t)),
    Field(k::kFieldBool, "Locked", offsetof(SampleSettings, Locked), 1, k::kFieldFlagNoValue),
    Field(SampleScan::serid, "nodisplay_scan", offsetof(SampleSettings, nodisplay_scan), sizeof(SampleScan)),
    k::kFieldTableEndEntry,
};

// Being inline, each descriptor is one object with one address in every source file that includes
// this header; the records below store that address.
inline const ura::SerObjDescriptorImpl<SampleRule> kRuleDescriptor;
inline const ura::SerObjDescriptorImpl<SampleExtra> kExtraDescriptor;
inline const ura::SerObjDescriptorImpl<SampleScan> kScanDescriptor;
inline const ura::SerObjDescriptorImpl<SampleSettings> kSettingsDescriptor;
}  // namespace sample_detail

inline const ura::detail::struct_meta_info kSampleRuleMeta{SampleRule::serid,
                                                           0,
                                                           "SampleRule",
                                                           sizeof(SampleRule),
                                                           sample_detail::kRuleFields,
                                                           &sample_detail::kRuleDescriptor};
inline const ura::detail::struct_meta_info kSampleExtraMeta{SampleExtra::serid,
                                                            0,
                                                            "SampleExtra",
                                                            sizeof(SampleExtra),
                                                            sample_detail::kExtraFields,
                                                            &sample_detail::kExtraDescriptor};
inline const ura::detail::struct_meta_info kSampleScanMeta{SampleScan::serid,
                                                           0,
                                                           "SampleScan",
                                                           sizeof(SampleScan),
                                                           sample_detail::kScanFields,
                                                           &sample_detail::kScanDescriptor};
// Listed last in kSampleMetas, after the records of the three structs its rows refer to.
inline const ura::detail::struct_meta_info kSampleSettingsMeta{SampleSettings::serid,
                                                               0,
                                                               "SampleSettings",
                                                               sizeof(SampleSettings),
                                                               sample_detail::kSettingsFields,
                                                               &sample_detail::kSettingsDescriptor};

// Every record above, for registration.
inline const ura::detail::struct_meta_info* const kSampleMetas[] = {&kSampleRuleMeta, &kSampleExtraMeta,
                                                                    &kSampleScanMeta, &kSampleSettingsMeta};

}  // namespace vorn::test
