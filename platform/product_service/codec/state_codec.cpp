/*
 * Converts the application's state records to JSON objects and back, one function pair per record.
 * The two halves of a pair are tied only by the member names and value types they spell out, so a
 * rename or retype has to be made in both. Decoders fill a fresh record and leave by exception at
 * the first bad member, so a caller gets a whole record or none. Lists are built from the codec of
 * a single element, and optional parts are left out of the object when unset. Nothing is shared
 * between calls.
 */
#include "state_codec.h"

#include <cstring>

#include "codec.h"

namespace product_service::codec {

namespace {

// The returned reference points into the caller's object, which must outlive it. The type check
// matters because jsoncpp iterates a number or a text as if it were empty, so a mistyped member
// would otherwise pass for an empty list.
const Json::Value& ArrayOf(const Json::Value& object, const char* name) {
    const Json::Value& value = Member(object, name);
    if (!value.isArray()) throw CodecError(std::string("member '") + name + "' is not an array");
    return value;
}

// Starting from an explicit array value makes an empty list cross as [] rather than null, which
// ArrayOf needs when reading it back.
Json::Value EncodeTexts8(const ura::types::vector_t<ura::types::string8_t>& texts) {
    Json::Value out(Json::arrayValue);
    for (const auto& text : texts) out.append(EncodeString8(text));
    return out;
}

ura::types::vector_t<ura::types::string8_t> DecodeTexts8(const Json::Value& object, const char* name) {
    ura::types::vector_t<ura::types::string8_t> out;
    for (const Json::Value& item : ArrayOf(object, name)) out.push_back(DecodeString8(item));
    return out;
}

// A single message borrows the list codec: it is wrapped in a list of one and element 0 is taken
// out, so it has the same form here as inside a message list.
Json::Value EncodeMessage(const qel::TranslatedMessage& message) {
    qel::ValidationMessages one;
    one.push_back(message);
    return EncodeValidationMessages(one)[0];
}

// The reverse of EncodeMessage: the value is put in an array of one, so the list decoder does the
// checking. Taking element 0 relies on that decoder giving one message for each array element.
qel::TranslatedMessage DecodeMessage(const Json::Value& value) {
    Json::Value one(Json::arrayValue);
    one.append(value);
    return DecodeValidationMessages(one)[0];
}

}  // namespace

Json::Value EncodeAppInfo(const qel::AppInfo& info) {
    Json::Value out(Json::objectValue);
    out["message"] = EncodeMessage(info.message);
    out["productVersion"] = EncodeString8(info.productVersion);
    // The Json::Int64 cast picks jsoncpp's 64-bit constructor explicitly, so the call does not
    // depend on which integer type the field is declared with.
    out["lastUpdateTime"] = Json::Int64(info.lastUpdateTime);
    out["lastMyCompScanTime"] = Json::Int64(info.lastMyCompScanTime);
    out["rollbackAvailable"] = info.rollbackAvailable;
    // The nested basesInfo is flattened into two members of the outer object; DecodeAppInfo puts
    // them back together.
    out["basesState"] = info.basesInfo.state;
    out["basesRelease"] = Json::Int64(info.basesInfo.releaseDate);
    out["restartState"] = info.restartState;
    out["policyName"] = EncodeString8(info.policyName);
    out["policyApplyDate"] = Json::Int64(info.policyApplyDate);
    out["policyDeviceGroup"] = EncodeString8(info.policyDeviceGroup);
    out["policyProfileNames"] = EncodeTexts8(info.policyProfileNames);
    // The assignment yields a reference to the member inside the object, so the appends below land
    // in the result and not in a copy.
    Json::Value& states = out["taskStates"] = Json::Value(Json::arrayValue);
    // A slot's position is its only key, so disabled slots are written too; skipping one would
    // shift those after it.
    for (const qel::AppInfo::TaskState& state : info.taskStates) {
        Json::Value item(Json::objectValue);
        item["enabled"] = state.enabled;
        item["availability"] = state.availability;
        states.append(std::move(item));
    }
    return out;
}

qel::AppInfo DecodeAppInfo(const Json::Value& value) {
    qel::AppInfo info;
    info.message = DecodeMessage(Member(value, "message"));
    info.productVersion = DecodeString8(Member(value, "productVersion"));
    info.lastUpdateTime = Int64Of(value, "lastUpdateTime");
    info.lastMyCompScanTime = Int64Of(value, "lastMyCompScanTime");
    info.rollbackAvailable = BoolOf(value, "rollbackAvailable");
    info.basesInfo.state = Int32Of(value, "basesState");
    info.basesInfo.releaseDate = Int64Of(value, "basesRelease");
    info.restartState = Int32Of(value, "restartState");
    info.policyName = DecodeString8(Member(value, "policyName"));
    info.policyApplyDate = Int64Of(value, "policyApplyDate");
    info.policyDeviceGroup = DecodeString8(Member(value, "policyDeviceGroup"));
    info.policyProfileNames = DecodeTexts8(value, "policyProfileNames");
    const Json::Value& states = ArrayOf(value, "taskStates");
    // The array has a fixed length; another one is a different record.
    if (states.size() != 16) throw CodecError("member 'taskStates' does not hold 16 slots");
    // Element i fills slot i. With the size settled above, an array of 15 or 17 entries is refused
    // before any slot is read.
    for (Json::ArrayIndex i = 0; i < 16; ++i) {
        info.taskStates[i].enabled = BoolOf(states[i], "enabled");
        info.taskStates[i].availability = Int32Of(states[i], "availability");
    }
    return info;
}

Json::Value EncodeAppSettings(const qel::settings::AppSettings& settings) {
    Json::Value out(Json::objectValue);
    out["SambaConfigPath"] = EncodeString8(settings.SambaConfigPath);
    out["NfsExportsPath"] = EncodeString8(settings.NfsExportsPath);
    // TraceFolder is the one 16-bit text here, while the other paths are 8-bit; each must be read
    // back by the decoder of the same width.
    out["TraceFolder"] = EncodeString16(settings.TraceFolder);
    out["TraceLevel"] = settings.TraceLevel;
    out["TraceMaxFileCount"] = settings.TraceMaxFileCount;
    out["TraceMaxFileSize"] = Json::Int64(settings.TraceMaxFileSize);
    out["UseQRB"] = settings.UseQRB;
    out["EventsDatabasePath"] = EncodeString8(settings.EventsDatabasePath);
    out["OnAccessBlocking"] = settings.OnAccessBlocking;
    out["BackupFolder"] = EncodeString8(settings.BackupFolder);
    return out;
}

qel::settings::AppSettings DecodeAppSettings(const Json::Value& value) {
    qel::settings::AppSettings settings;
    settings.SambaConfigPath = DecodeString8(Member(value, "SambaConfigPath"));
    settings.NfsExportsPath = DecodeString8(Member(value, "NfsExportsPath"));
    settings.TraceFolder = DecodeString16(Member(value, "TraceFolder"));
    settings.TraceLevel = Int32Of(value, "TraceLevel");
    settings.TraceMaxFileCount = Int32Of(value, "TraceMaxFileCount");
    settings.TraceMaxFileSize = Int64Of(value, "TraceMaxFileSize");
    // Read as a number, unlike OnAccessBlocking, so a value other than 0 or 1 keeps its meaning
    // across the wire.
    settings.UseQRB = Int32Of(value, "UseQRB");
    settings.EventsDatabasePath = DecodeString8(Member(value, "EventsDatabasePath"));
    settings.OnAccessBlocking = BoolOf(value, "OnAccessBlocking");
    settings.BackupFolder = DecodeString8(Member(value, "BackupFolder"));
    return settings;
}

Json::Value EncodePolicy(const qel::QelPolicy& policy) {
    Json::Value out(Json::objectValue);
    out["policyType"] = policy.policyType;
    Json::Value& locked = out["lockedSettings"] = Json::Value(Json::arrayValue);
    for (const auto& name : policy.lockedSettings) locked.append(EncodeString16(name));
    return out;
}

qel::QelPolicy DecodePolicy(const Json::Value& value) {
    qel::QelPolicy policy;
    policy.policyType = Int32Of(value, "policyType");
    // Names are appended in wire order, and a repeated name is kept as a repeat.
    for (const Json::Value& item : ArrayOf(value, "lockedSettings"))
        policy.lockedSettings.push_back(DecodeString16(item));
    return policy;
}

Json::Value EncodeSettingsChangeList(const qel::settings::SettingsChangeList& list) {
    Json::Value out(Json::objectValue);
    out["settingsId"] = list.settingsId;
    Json::Value& changes = out["changes"] = Json::Value(Json::arrayValue);
    for (const qel::settings::SettingChange& change : list.changes) {
        Json::Value item(Json::objectValue);
        item["name"] = EncodeString8(change.name);
        item["value"] = EncodeString8(change.value);
        changes.append(std::move(item));
    }
    // An unset extra leaves the member out, while a set but empty one is written as []. The
    // decoder tells the two apart by the member's presence.
    if (list.extra) {
        Json::Value& extra = out["extra"] = Json::Value(Json::arrayValue);
        for (const qel::settings::SettingExtra& entry : *list.extra) {
            Json::Value item(Json::objectValue);
            item["value"] = Json::Int64(entry.value);
            item["text"] = EncodeString8(entry.text);
            extra.append(std::move(item));
        }
    }
    return out;
}

qel::settings::SettingsChangeList DecodeSettingsChangeList(const Json::Value& value) {
    qel::settings::SettingsChangeList list;
    list.settingsId = UInt32Of(value, "settingsId");
    const Json::Value& changes = ArrayOf(value, "changes");
    list.changes.reserve(changes.size());
    for (const Json::Value& item : changes) list.changes.push_back(DecodeSettingChange(item));
    // Presence decides, not content: "extra": null counts as present and ArrayOf then throws.
    // Setting the optional before the loop keeps an empty array as a set, empty list.
    if (value.isMember("extra")) {
        list.extra.emplace();
        for (const Json::Value& item : ArrayOf(value, "extra")) {
            // The entry is filled in place; the reference is used only until the next
            // emplace_back, which may move the elements.
            qel::settings::SettingExtra& entry = list.extra->emplace_back();
            entry.value = Int64Of(item, "value");
            entry.text = DecodeString8(Member(item, "text"));
        }
    }
    return list;
}

// Works on one element alone, so a caller can decode a single change without the list around it;
// DecodeSettingsChangeList uses it for each of its own.
qel::settings::SettingChange DecodeSettingChange(const Json::Value& item) {
    qel::settings::SettingChange change;
    change.name = DecodeString8(Member(item, "name"));
    change.value = DecodeString8(Member(item, "value"));
    return change;
}

Json::Value EncodeSettingsRequestContext(const qel::SettingsRequestContext& request) {
    Json::Value out(Json::objectValue);
    out["source"] = request.source;
    // An absent user is left out of the object rather than written as null, which matches the
    // isMember test in the decoder.
    if (request.user) out["user"] = EncodeUserCred(*request.user);
    out["requestFlag"] = request.requestFlag;
    out["lastFlag"] = request.lastFlag;
    return out;
}

qel::SettingsRequestContext DecodeSettingsRequestContext(const Json::Value& value) {
    qel::SettingsRequestContext request;
    request.source = Int32Of(value, "source");
    // Indexing a const value only looks the member up and never inserts it, so the input stays
    // unchanged.
    if (value.isMember("user")) request.user = DecodeUserCred(value["user"]);
    request.requestFlag = BoolOf(value, "requestFlag");
    request.lastFlag = BoolOf(value, "lastFlag");
    return request;
}

Json::Value EncodeBackupItem(const qel::BackupItem& item) {
    Json::Value out(Json::objectValue);
    out["objectId"] = Json::UInt64(item.objectId);
    out["path"] = EncodeString16(item.path);
    out["dangerLevel"] = item.dangerLevel;
    out["field3"] = item.field3;
    out["detectName"] = EncodeString8(item.detectName);
    out["field5"] = item.field5;
    // The time is unsigned 64-bit here, whereas the times in EncodeAppInfo are signed; the
    // decoder's reader has to match.
    out["addedTime"] = Json::UInt64(item.addedTime);
    out["fileSize"] = Json::UInt64(item.fileSize);
    return out;
}

qel::BackupItem DecodeBackupItem(const Json::Value& value) {
    qel::BackupItem item;
    item.objectId = UInt64Of(value, "objectId");
    item.path = DecodeString16(Member(value, "path"));
    item.dangerLevel = Int32Of(value, "dangerLevel");
    item.field3 = Int32Of(value, "field3");
    item.detectName = DecodeString8(Member(value, "detectName"));
    // The field is a single byte, so it is read wide and checked before narrowing: 255 passes,
    // while 256 throws instead of being cut to 0.
    const std::uint32_t field5 = UInt32Of(value, "field5");
    if (field5 > 0xFF) throw CodecError("member 'field5': out of range");
    item.field5 = static_cast<std::uint8_t>(field5);
    item.addedTime = UInt64Of(value, "addedTime");
    item.fileSize = UInt64Of(value, "fileSize");
    return item;
}

Json::Value EncodeBackupItems(const qel::BackupItems& items) {
    Json::Value out(Json::arrayValue);
    for (const qel::BackupItem& item : items) out.append(EncodeBackupItem(item));
    return out;
}

// The array is the whole value and has no member name, so ArrayOf cannot check it. One bad item
// fails the entire list.
qel::BackupItems DecodeBackupItems(const Json::Value& value) {
    if (!value.isArray()) throw CodecError("backup items are not an array");
    qel::BackupItems items;
    for (const Json::Value& item : value) items.push_back(DecodeBackupItem(item));
    return items;
}

Json::Value EncodeQBSettings(const qel::settings::QBSettings& settings) {
    Json::Value out(Json::objectValue);
    out["MaxSizeMb"] = settings.MaxSizeMb;
    out["StorageDays"] = settings.StorageDays;
    out["field3"] = settings.field3;
    out["field4"] = settings.field4;
    out["Folder"] = EncodeString8(settings.Folder);
    return out;
}

// MaxSizeMb is read as unsigned and the other three numbers as signed; the values are passed on as
// read, without limits of their own.
qel::settings::QBSettings DecodeQBSettings(const Json::Value& value) {
    qel::settings::QBSettings settings;
    settings.MaxSizeMb = UInt32Of(value, "MaxSizeMb");
    settings.StorageDays = Int32Of(value, "StorageDays");
    settings.field3 = Int32Of(value, "field3");
    settings.field4 = Int32Of(value, "field4");
    settings.Folder = DecodeString8(Member(value, "Folder"));
    return settings;
}

Json::Value EncodeSystemWatcherSection(const SystemWatcherSection& section) {
    Json::Value out(Json::objectValue);
    out["serid"] = section.serid;
    // The first access creates the useAep member and indexing it by name turns it into an object,
    // so no explicit construction is needed.
    out["useAep"]["value"] = section.useAep;
    out["useAep"]["mandatory"] = section.useAepMandatory;
    return out;
}

// The serid is returned as it was read, not compared with kSystemWatcherSettingsSerid, so a caller
// that depends on the type has to compare it.
SystemWatcherSection DecodeSystemWatcherSection(const Json::Value& value) {
    SystemWatcherSection section;
    section.serid = UInt32Of(value, "serid");
    const Json::Value& useAep = Member(value, "useAep");
    section.useAep = BoolOf(useAep, "value");
    section.useAepMandatory = BoolOf(useAep, "mandatory");
    return section;
}

}  // namespace product_service::codec
