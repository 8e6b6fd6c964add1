/*
 * Models a policy as nested value records: small entry structs fill vectors inside section
 * structs, the sections sit side by side in QelPolicySettings, and QelPolicy adds the policy type
 * and the locked names. Defaults come from the member initialisers here and, where text or list
 * content has to be preset, from the declared constructors. A member called fieldN is the Nth of
 * its section, with each element of an array counted as one place. Tie() returns a tuple of
 * references into the record, so it costs no copies but must not outlive the record or be taken
 * from a temporary that is used later.
 */
#pragma once

// The policy that a central management console has put in force, as the service hands it
// over. The application default-constructs one, lets the service overwrite it and reads
// three facts (success, policy type, locked setting names); the rest is the service's
// complete policy whose shape and defaults are fixed so that an untouched part keeps them.
// Members are in declaration order; the order is part of the record. Tie() gives every
// member in that order.

#include <cstdint>
#include <tuple>

#include "qel_common/records/secret_text.h"
#include "ura/types/default_tables.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace qel {

using ura::types::string16_t;
using ura::types::string8_t;
using ura::types::vector_t;

// Elements that own no storage; the service decides what they are.
using PlainValueList = vector_t<std::int64_t>;

// A plain PolicyScope{} is disabled, with an empty path and no masks. MakeDefaultScope() gives the
// enabled one, so code that needs a working scope must start from there and not from the bare
// struct.
struct PolicyScope {
    string16_t name;
    bool enabled = false;
    string8_t path;  // a path, or a file-system type name such as "AllShared"
    vector_t<string8_t> masks;
    std::int32_t kind = 0;
    auto Tie() const { return std::tie(name, enabled, path, masks, kind); }
};

// {"All objects", enabled, "/", ["*"], 0}
PolicyScope MakeDefaultScope();

// Members are in the order name, path, masks, value; brace initialisation follows it, so an entry
// is written {name, path, masks, value}.
struct PolicyMaskEntry {
    string16_t name;
    string8_t path;
    vector_t<string8_t> masks;
    std::int64_t value = 0;
    auto Tie() const { return std::tie(name, path, masks, value); }
};

// Shares name, path, masks and value with PolicyMaskEntry but orders them differently: text comes
// first, and value stands between name and path. The two are therefore not interchangeable, even
// where text is empty.
struct PolicyObjectEntry {
    string8_t text;
    string16_t name;
    std::int64_t value = 0;
    string8_t path;
    vector_t<string8_t> masks;
    auto Tie() const { return std::tie(text, name, value, path, masks); }
};

// port is a signed 32-bit number, so the type itself admits values outside 0 to 65535; check the
// range before narrowing it to a 16-bit port.
struct PolicyPortEntry {
    string8_t description;
    std::int32_t port = 0;
    auto Tie() const { return std::tie(description, port); }
};

// The 16 stands for the UTF-16 host. PolicyEndpoint8 has an 8-bit host and a 16-bit port, so
// moving an endpoint between the two needs a text conversion and a port range check.
struct PolicyEndpoint16 {
    string16_t host;
    std::int32_t port = 0;
    auto Tie() const { return std::tie(host, port); }
};

struct PolicyEndpoint16P {
    string16_t host;
    std::int32_t port = 0;
    std::int32_t protocol = 0;  // IP protocol number
    auto Tie() const { return std::tie(host, port, protocol); }
};

// port is unsigned 16-bit here: a larger number assigned to it wraps silently, for example 65979
// becomes 443.
struct PolicyEndpoint8 {
    string8_t host;
    std::uint16_t port = 0;
    auto Tie() const { return std::tie(host, port); }
};

// Element of the pair lists in both PolicyAccessEntry and PolicyCompositeEntry, so a change to its
// layout alters both of those records.
struct PolicyTextPair {
    std::int64_t value = 0;
    string16_t first;
    string16_t second;
    auto Tie() const { return std::tie(value, first, second); }
};

// The six texts are a fixed array, not a list: all six exist in each rule, and an unused one is
// simply empty. Changing the count shifts value2 and changes the record.
struct PolicyTextRule {
    string16_t text;
    std::int64_t value = 0;
    string16_t texts[6];
    std::int64_t value2 = 0;
};

struct PolicyAccessEntry {
    std::int64_t value = 0;
    string16_t texts[4];
    vector_t<PolicyTextPair> pairs;
};

// lists holds eight separate lists, each of which may be empty. The position in the array is what
// tells them apart, so they must not be reordered or compacted.
struct PolicyRuleEntry {
    string16_t text;
    PlainValueList values;
    std::int64_t value = 0;
    vector_t<string16_t> lists[8];
};

struct PolicyListEntry {
    std::int64_t value = 0;
    string16_t first;
    string16_t second;
    PlainValueList values;
    vector_t<string16_t> texts;
    std::int64_t value2 = 0;
};

// Elements of this type hang directly in QelPolicySettings as blobEntries, without a section of
// their own.
struct PolicyBlobEntry {
    std::int64_t value = 0;
    string8_t text;
    std::int64_t value2 = 0;
    PlainValueList values;
    PlainValueList values2;
    string8_t text2;
};

struct PolicyTaggedText {
    string8_t text;
    string16_t text16;
    std::int64_t value = 0;
};

// The single text at the end is a separate member and not a fourth element of texts: value and
// values lie between them, and texts[3] would be out of range.
struct PolicyTripleEntry {
    string8_t texts[3];
    std::int64_t value = 0;
    PlainValueList values;
    string8_t text;
};

struct PolicyNameList {
    string16_t name;
    vector_t<string16_t> values;
};

struct PolicyIdEntry {
    std::int64_t value = 0;
    string16_t text;
    PlainValueList values;
    string16_t text2;
};

// Both a record of the lists section and a container of PolicyTextPair, so copying one copies two
// text lists, two value lists and the pairs.
struct PolicyCompositeEntry {
    std::int64_t value = 0;
    string16_t text;
    vector_t<string16_t> lists[2];
    std::int64_t value2 = 0;
    PlainValueList values;
    PlainValueList values2;
    std::int64_t value3 = 0;
    vector_t<PolicyTextPair> pairs;
    std::int64_t value4 = 0;
};

// Five texts in two arrays, because the values and the list are declared between them. Index each
// array on its own: the third text is moreTexts[0], not texts[2].
struct PolicyWideEntry {
    string16_t texts[2];
    std::int64_t value = 0;
    PlainValueList values;
    std::int64_t value2 = 0;
    PlainValueList values2;
    std::int64_t value3 = 0;
    vector_t<string16_t> list;
    std::int64_t value4 = 0;
    string16_t moreTexts[3];
};

// A constructed set is not empty: scopes already holds one element. Code that builds its own
// scopes must clear the list first, or the default "/" scope stays in front of them.
struct PolicyScopeSet {
    PolicyScopeSet();
    vector_t<PolicyScope> scopes;  // one default scope
    vector_t<PolicyMaskEntry> maskEntries;
    vector_t<PolicyObjectEntry> objectEntries;
    auto Tie() const { return std::tie(scopes, maskEntries, objectEntries); }
};

// Needs no constructor of its own: the initialisers below set the plain members, and field20 gets
// its default scope from the PolicyScopeSet constructor.
struct ScanScopeSection {
    bool field1 = false, field2 = false, field3 = false, field4 = false;
    std::int64_t field5 = 60;
    std::int64_t field6 = 0;
    std::int32_t field7 = 0;
    bool field8 = false, field9 = false, field10 = false, field11 = true, field12 = false;
    std::int32_t field13 = 1;
    bool field14 = false;
    vector_t<string8_t> field15;
    bool field16 = false;
    vector_t<string8_t> field17;
    bool field18 = true;
    std::int32_t field19 = 3;
    PolicyScopeSet field20;
    std::int32_t field21 = 0;
    bool field22 = false, field23 = false;
    auto Tie() const {
        return std::tie(field1, field2, field3, field4, field5, field6, field7, field8, field9, field10, field11,
                        field12, field13, field14, field15, field16, field17, field18, field19, field20, field21,
                        field22, field23);
    }
};

// A new random identifier in the RFC 4122 version 4 layout, upper-case, 8-4-4-4-12.
string16_t NewIdentifierText();

// Because identifier is new on each default construction, two untouched entries differ in Tie()
// although all else matches. A copy keeps the identifier of its source, so copy an entry where the
// identity must be preserved.
struct ProductExclusionEntry {
    ProductExclusionEntry();
    vector_t<PolicyScope> scopes;  // the product's own folder
    vector_t<PolicyMaskEntry> maskEntries;
    bool flag = false;
    vector_t<string8_t> names;
    string16_t identifier;  // different for every default-constructed entry
    auto Tie() const { return std::tie(scopes, maskEntries, flag, names, identifier); }
};

struct SharedFolderSection {
    SharedFolderSection();
    bool field1 = false;
    vector_t<string8_t> field2;
    vector_t<PolicyScope> scopes;
    vector_t<PolicyMaskEntry> maskEntries;
    std::int32_t field5 = 1;
    std::int32_t field6 = 30;
    auto Tie() const { return std::tie(field1, field2, scopes, maskEntries, field5, field6); }
};

struct TextRuleSection {
    std::int32_t field1 = 0;
    std::int32_t field2 = 0;
    bool field3 = true;
    vector_t<PolicyTextRule> rules;
    vector_t<string16_t> lists[3];
    // The lists are tied one by one because a tuple holding a built-in array would compare its
    // address, not its contents. A fourth list would have to be added here by hand.
    auto Tie() const { return std::tie(field1, field2, field3, rules, lists[0], lists[1], lists[2]); }
};

struct PolicyGroup5 {
    vector_t<string16_t> field1;
    bool field2 = true;
    std::int32_t field3 = 1;
    bool field4 = true, field5 = true, field6 = true, field7 = false, field8 = false;
    auto Tie() const { return std::tie(field1, field2, field3, field4, field5, field6, field7, field8); }
};

// perClass fills places 2 to 19, which is why the next member is field20. Its initialiser writes
// out all the values, since an element left out would become 0 instead of 2.
struct AccessScheduleSection {
    AccessScheduleSection();
    std::int32_t field1 = 1;
    // DependsOnBus of the device class, drive and network adapter policies.
    std::int32_t perClass[18] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    std::int32_t field20 = 0;
    std::int32_t field21 = 0;
    vector_t<PolicyAccessEntry> accessEntries;
    vector_t<ura::types::NamedIntListEntry> schedules;
    vector_t<ura::types::NamedEntryList> userRules[4];
};

struct PolicyGroup7 {
    std::int32_t field1 = 0;
    std::int32_t field2 = 0;
    bool field3 = false;
    std::int32_t field4 = 1;
    bool field5 = true;
    std::int32_t field6 = 60;
    bool field7 = false;
    vector_t<string16_t> field8;
    auto Tie() const { return std::tie(field1, field2, field3, field4, field5, field6, field7, field8); }
};

// lists takes places 5 and 6, so the member after it is field7; Tie() names both elements for the
// same reason.
struct RuleListSection {
    std::int32_t field1 = 1;
    std::int32_t field2 = 1;
    vector_t<PolicyRuleEntry> rules;
    std::int32_t field4 = 0;
    vector_t<PolicyListEntry> lists[2];
    bool field7 = false;
    std::int32_t field8 = 0;
    auto Tie() const { return std::tie(field1, field2, rules, field4, lists[0], lists[1], field7, field8); }
};

// Has no Tie() of its own; PortSection reaches into it for mode and ports. A member added here
// must be added to that Tie() too, or comparisons there will not see it.
struct MonitoredPortList {
    MonitoredPortList();  // mode 0 and the fifteen usual web ports
    std::int32_t mode = 0;
    vector_t<PolicyPortEntry> ports;
};

struct PortSection {
    bool field1 = true;
    std::int32_t field2 = 0;
    bool field3 = false;
    vector_t<string8_t> field4;
    std::int32_t field5 = 0;
    std::int32_t field6 = 1;
    vector_t<PolicyPortEntry> field7;
    vector_t<PolicyPortEntry> field8;
    MonitoredPortList monitoredPorts;
    auto Tie() const {
        return std::tie(field1, field2, field3, field4, field5, field6, field7, field8, monitoredPorts.mode,
                        monitoredPorts.ports);
    }
};

struct PolicyGroup11 {
    std::int32_t field1 = 0;
    bool field2 = false, field3 = false, field4 = true, field5 = true, field6 = false;
    auto Tie() const { return std::tie(field1, field2, field3, field4, field5, field6); }
};

// The default port is set while address is empty, so a port other than 0 does not show that an
// address was given.
struct ProxySection {
    string16_t address;
    std::uint16_t port = 3128;
    bool field3 = false;
    string16_t field4;
    secret_string16_t password;
    vector_t<string16_t> field6;
    bool field7 = false, field8 = false, field9 = false;
    // password.text() yields a reference to the plain string inside the wiping holder. Turning
    // this tuple into one of values would copy the password into an ordinary string that is not
    // wiped when freed.
    auto Tie() const {
        return std::tie(address, port, field3, field4, password.text(), field6, field7, field8, field9);
    }
};

struct PolicyGroup13 {
    PlainValueList field1;
    std::int32_t field2 = 1024;
    std::int32_t field3 = 30;
    std::int32_t field4 = 200;
    std::int32_t field5 = 90;
    bool field6 = false, field7 = true, field8 = true, field9 = true;
    vector_t<string8_t> field10;
    auto Tie() const {
        return std::tie(field1, field2, field3, field4, field5, field6, field7, field8, field9, field10);
    }
};

// Flags and strings do not alternate strictly: field9 and field10 are both strings, as are field12
// and field13. Swapping two neighbours of one type still compiles, so check the order against
// Tie() after an edit.
struct ContainerSection {
    ContainerSection();
    std::int32_t field1 = 2;
    bool field2 = true;
    string8_t field3;
    bool field4 = true;
    string8_t field5;
    bool field6 = true;
    string8_t field7;
    bool field8 = true;
    string8_t field9;
    string8_t field10;
    bool field11 = true;
    string8_t field12;
    string8_t field13;
    bool field14 = true;
    PlainValueList field15;
    vector_t<string8_t> field16;
    vector_t<PolicyTaggedText> field17;
    bool field18 = false;
    std::int32_t field19 = 0;
    bool field20 = false;
    std::int32_t field21 = 0;
    vector_t<PolicyTripleEntry> field22;
    auto Tie() const {
        return std::tie(field1, field2, field3, field4, field5, field6, field7, field8, field9, field10, field11,
                        field12, field13, field14, field15, field16, field17, field18, field19, field20, field21,
                        field22);
    }
};

// texts covers places 5 to 9; as in the entry records, the index is the only thing that identifies
// a text.
struct ListSection {
    vector_t<PolicyNameList> nameLists;
    vector_t<PolicyIdEntry> idEntries;
    vector_t<PolicyCompositeEntry> compositeEntries;
    std::int32_t field4 = 0;
    string8_t texts[5];
};

struct PolicyGroup16 {
    bool field1 = false;
    std::int32_t field2 = 0;
    vector_t<PolicyWideEntry> field3;
    std::int32_t field4 = 18000000;
    bool field5 = true;
    bool field6 = false;
    std::int32_t field7 = 100;
    std::int32_t field8 = 5;
    bool field9 = true;
    auto Tie() const { return std::tie(field1, field2, field3, field4, field5, field6, field7, field8, field9); }
};

struct TraceDumpSection {
    TraceDumpSection();
    string8_t traceFolder;
    std::int32_t traceFileCount = 10;
    std::int64_t traceFileSize = 500;
    std::int32_t field4 = 0;
    bool field5 = false;
    string8_t dumpsFolder;
    std::int64_t field7 = 300;
    std::int32_t field8 = 8192;
    std::int32_t field9 = 5;
    // A one-byte number, limited to 0 to 255. Streams print this type as a character, so 50 would
    // appear as "2" unless it is converted to int first.
    std::uint8_t field10 = 50;
    std::int64_t field11 = 2000;
    std::int32_t field12 = 5;
    std::int32_t field13 = 180000;
    bool field14 = false;
    std::int32_t field15 = 5;
    bool field16 = false;
    auto Tie() const {
        return std::tie(traceFolder, traceFileCount, traceFileSize, field4, field5, dumpsFolder, field7, field8, field9,
                        field10, field11, field12, field13, field14, field15, field16);
    }
};

// Unlike the other three groups, this one has its endpoints in fourth place, behind three flags.
// The secret is place 16, hence the jump from field15 to field17.
struct ConnectionGroup1 {
    ConnectionGroup1();
    bool field1 = true, field2 = false, field3 = false;
    vector_t<PolicyEndpoint16> endpoints;  // [{"127.0.0.1", 443}]
    bool field5 = false;
    std::int32_t field6 = 5, field7 = 10, field8 = 10;
    bool field9 = true;
    std::int32_t field10 = 30;
    bool field11 = true;
    std::int32_t field12 = 3000, field13 = 15;
    PlainValueList field14, field15;
    secret_string8_t secret;
    bool field17 = false;
    auto Tie() const {
        return std::tie(field1, field2, field3, endpoints, field5, field6, field7, field8, field9, field10, field11,
                        field12, field13, field14, field15, secret.text(), field17);
    }
};

// The secret is place 15, between field14 and field16. As in the other groups, Tie() exposes it as
// plain text, so the tuple must not be logged or stored.
struct ConnectionGroup2 {
    ConnectionGroup2();
    vector_t<PolicyEndpoint16> endpoints;  // [{"127.0.0.1", 8081}]
    bool field2 = false;
    std::int32_t field3 = 5, field4 = 10, field5 = 10, field6 = 30, field7 = 1024;
    bool field8 = true;
    std::int32_t field9 = 3000, field10 = 15, field11 = 450;
    PlainValueList field12;
    std::int64_t field13 = 0;
    PlainValueList field14;
    secret_string8_t secret;
    std::int64_t field16 = 0;
    std::int32_t field17 = 10, field18 = 10;
    auto Tie() const {
        return std::tie(endpoints, field2, field3, field4, field5, field6, field7, field8, field9, field10, field11,
                        field12, field13, field14, secret.text(), field16, field17, field18);
    }
};

// The only connection group with 8-bit host names, so code shared with the other groups cannot
// take its endpoints unchanged.
struct ConnectionGroup3 {
    ConnectionGroup3();
    vector_t<PolicyEndpoint8> endpoints;  // [{"127.0.0.1", 443}]
    bool field2 = false;
    std::int32_t field3 = 1024;
    PlainValueList field4;
    secret_string8_t secret;
    PlainValueList field6;
    auto Tie() const { return std::tie(endpoints, field2, field3, field4, secret.text(), field6); }
};

struct ConnectionGroup4 {
    ConnectionGroup4();
    vector_t<PolicyEndpoint16P> endpoints;  // [{"127.0.0.1", 443, 6 (TCP)}]
    bool field2 = false, field3 = false;
    std::int32_t field4 = 5, field5 = 5, field6 = 30;
    PlainValueList field7;
    secret_string8_t secret;
    PlainValueList field9;
    auto Tie() const {
        return std::tie(endpoints, field2, field3, field4, field5, field6, field7, secret.text(), field9);
    }
};

// Members are constructed in this order before the constructor body runs, so each
// default-constructed settings object also draws a fresh identifier for productExclusion.
struct QelPolicySettings {
    QelPolicySettings();
    ScanScopeSection scanScope;
    ProductExclusionEntry productExclusion;
    SharedFolderSection sharedFolders;
    TextRuleSection textRules;
    PolicyGroup5 group5;
    AccessScheduleSection accessSchedule;
    PolicyGroup7 group7;
    RuleListSection ruleLists;
    vector_t<PolicyBlobEntry> blobEntries;
    PortSection ports;
    PolicyGroup11 group11;
    ProxySection proxy;
    PolicyGroup13 group13;
    ContainerSection containers;
    ListSection lists;
    PolicyGroup16 group16;
    TraceDumpSection traceDump;
    ConnectionGroup1 connection1;
    ConnectionGroup2 connection2;
    ConnectionGroup3 connection3;
    ConnectionGroup4 connection4;
    // True at indices 0, 5, 8, 14 and 21 to 25. The flags are told apart by index alone; if the
    // array grows without a matching initialiser, the new ones start as false.
    bool flags[26] = {true,  false, false, false, false, true,  false, false, true, false, false, false, false,
                      false, true,  false, false, false, false, false, false, true, true,  true,  true,  true};
};

// Copying a policy copies all its sections, including the proxy password and the connection
// secrets, so pass it by reference where a copy is not needed. lockedSettings starts empty: until
// it is filled, no setting is reported as locked.
struct QelPolicy {
    enum PolicyType : std::int32_t {};

    // Kept as a raw number. PolicyType names no values but has a fixed 32-bit base, so casting
    // whatever number arrives to it is well defined.
    std::int32_t policyType = 0;
    QelPolicySettings settings;
    // "Section.Setting" of every locked setting, e.g. "QrbSettings.UseQRB".
    vector_t<string16_t> lockedSettings;

    // Exact UTF-16 comparison of section + "." + setting: no case folding, no trimming.
    [[nodiscard]] bool IsSettingLocked(const char16_t* section, const char16_t* setting) const;
};

}  // namespace qel
