/*
 * Converts records to JSON values and back, field by field. Record codecs are built from a few
 * shared ones for strings, variants, field lists and integer lists, and the decoders reach members
 * through Member and the typed readers on top of it. Those readers check type and range before
 * narrowing, and every failed check ends in Fail, which throws CodecError. No state is kept
 * between calls, so member names and value forms in each Encode and Decode pair must change
 * together.
 */
#include "codec.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace product_service::codec {

using ura::types::string16_t;
using ura::types::string8_t;
using ura::types::variant_t;

namespace {

// Being noreturn, it can end a branch of a function that returns a value, as in DecodeString8 and
// DecodeVariant.
[[noreturn]] void Fail(const std::string& what) {
    throw CodecError(what);
}

const char kHex[] = "0123456789abcdef";

// Takes unsigned bytes because a negative char shifted right would index outside kHex. The byte
// 0x4A becomes "4a".
std::string ToHex(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 0xF]);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts both letter cases, though ToHex writes lower case. Empty text gives an empty result, and
// "4a" gives 4 << 4 | 10 = 0x4A.
std::string FromHex(const std::string& text) {
    if (text.size() % 2) Fail("odd length of hex text");
    std::string out(text.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) Fail("bad hex digit");
        out[i] = static_cast<char>(high << 4 | low);
    }
    return out;
}

// Expects a code point up to U+10FFFF that is not a surrogate; nothing is checked here, so callers
// must ensure it. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One code point of well-formed UTF-8 at text[i]; advances i. False when malformed.
bool NextUtf8(const unsigned char* text, std::size_t size, std::size_t& i, char32_t& c) {
    const unsigned char b = text[i];
    std::size_t extra;
    char32_t min;
    if (b < 0x80) {
        c = b;
        ++i;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, c = b & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // The lead byte needs extra more bytes after it. With 2 bytes left and extra = 2 the sequence
    // is cut short, and the loop below would read past the end.
    if (size - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((text[i + k] & 0xC0) != 0x80) return false;
        c = c << 6 | (text[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 passes the bit checks but yields 0, below 0x80.
    // Without this check several byte sequences would decode to one code point.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
    return true;
}

// Uses the begin and end pointers rather than a C string, so embedded zero bytes survive. A value
// that is not a string leaves begin null and gives empty text, so callers that must tell the two
// apart check isString first.
std::string StringOf(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return begin ? std::string(begin, end) : std::string();
}

// The length is passed explicitly, so a zero byte inside the text does not cut it short.
Json::Value JsonString(const std::string& text) {
    return Json::Value(text.data(), text.data() + text.size());
}

// Both bounds are inclusive, and callers rely on them to cast the result to a narrower type
// without loss. For an int8, 127 passes and 128 throws. The what text only names the value in the
// error.
std::int64_t IntegerIn(const Json::Value& value, std::int64_t low, std::int64_t high, const char* what) {
    // jsoncpp also counts a real number without a fraction as an integer, so 3.0 is accepted and
    // 3.5 is not.
    if (!value.isInt64()) Fail(std::string(what) + ": not an integer");
    const std::int64_t v = value.asInt64();
    if (v < low || v > high) Fail(std::string(what) + ": out of range");
    return v;
}

// Kept apart from IntegerIn because values above INT64_MAX do not fit its signed result. Negative
// numbers fail the type check.
std::uint64_t UnsignedIn(const Json::Value& value, std::uint64_t high, const char* what) {
    if (!value.isUInt64() || !value.isIntegral()) Fail(std::string(what) + ": not an unsigned integer");
    const std::uint64_t v = value.asUInt64();
    if (v > high) Fail(std::string(what) + ": out of range");
    return v;
}

const Json::Value& ArrayMember(const Json::Value& object, const char* name) {
    const Json::Value& value = Member(object, name);
    if (!value.isArray()) Fail(std::string("member '") + name + "' is not an array");
    return value;
}

// Walks the tree depth first. The outermost list has depth 1, so 64 levels pass and the 65th
// throws. A nested message at level 64 already fails even if its own argument list is empty, since
// the check runs on entry.
Json::Value EncodeArguments(const ura::types::vector_t<qel::TrArgument>& arguments, int depth) {
    if (depth > kMaxArgumentDepth) Fail("message arguments nested too deeply");
    Json::Value out(Json::arrayValue);
    for (const qel::TrArgument& argument : arguments) {
        Json::Value item(Json::objectValue);
        // An argument may carry text, a nested message, both or neither. A missing part is left
        // out instead of written as null, and DecodeArguments tells them apart by the member's
        // presence.
        if (argument.text) item["text"] = EncodeString8(*argument.text);
        if (argument.nested) {
            Json::Value nested(Json::objectValue);
            nested["message"] = argument.nested->message;
            nested["arguments"] = EncodeArguments(argument.nested->arguments, depth + 1);
            item["nested"] = std::move(nested);
        }
        out.append(std::move(item));
    }
    return out;
}

ura::types::vector_t<qel::TrArgument> DecodeArguments(const Json::Value& value, int depth) {
    // Checked before descending, so the recursion on received data is bounded no matter how deep
    // the input is.
    if (depth > kMaxArgumentDepth) Fail("message arguments nested too deeply");
    if (!value.isArray()) Fail("message arguments are not an array");
    ura::types::vector_t<qel::TrArgument> out;
    for (const Json::Value& item : value) {
        // isMember and operator[] below need an object; jsoncpp does not report other types as
        // CodecError.
        if (!item.isObject()) Fail("message argument is not an object");
        qel::TrArgument& argument = out.emplace_back();
        if (item.isMember("text")) argument.text = DecodeString8(item["text"]);
        if (item.isMember("nested")) {
            const Json::Value& nested = item["nested"];
            if (!nested.isObject()) Fail("member 'nested' is not an object");
            // Built whole: clang cannot default-construct Nested while TrArgument is incomplete.
            argument.nested.emplace(Int32Of(nested, "message"),
                                    DecodeArguments(Member(nested, "arguments"), depth + 1));
        }
    }
    return out;
}

// Serves both the additional and the runtime fields of an event, which need only a name and a data
// member here. Order and duplicates are kept, because the fields go into an array and not into an
// object keyed by name.
template <class Field>
Json::Value EncodeFields(const ura::types::vector_t<Field>& fields) {
    Json::Value out(Json::arrayValue);
    for (const Field& field : fields) {
        Json::Value item(Json::objectValue);
        item["n"] = field.name;
        item["v"] = EncodeVariant(field.data);
        out.append(std::move(item));
    }
    return out;
}

template <class Field>
ura::types::vector_t<Field> DecodeFields(const Json::Value& value) {
    if (!value.isArray()) Fail("event fields are not an array");
    ura::types::vector_t<Field> out;
    out.reserve(value.size());
    for (const Json::Value& item : value) {
        Field& field = out.emplace_back();
        field.name = Int32Of(item, "n");
        field.data = DecodeVariant(Member(item, "v"));
    }
    return out;
}

Json::Value EncodeInt32List(const ura::types::vector_t<std::int32_t>& list) {
    Json::Value out(Json::arrayValue);
    for (std::int32_t v : list) out.append(v);
    return out;
}

// One bad element rejects the whole list. The what text goes into the message, so the error tells
// which of the filter's lists was wrong.
ura::types::vector_t<std::int32_t> DecodeInt32List(const Json::Value& value, const char* what) {
    if (!value.isArray()) Fail(std::string(what) + " is not an array");
    ura::types::vector_t<std::int32_t> out;
    out.reserve(value.size());
    for (const Json::Value& item : value)
        out.emplace_back(static_cast<std::int32_t>(IntegerIn(item, INT32_MIN, INT32_MAX, what)));
    return out;
}

}  // namespace

// Empty text is valid. NextUtf8 moves i forward by at least one byte on success, so the loop ends.
bool IsValidUtf8(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    char32_t c;
    for (std::size_t i = 0; i < size;)
        if (!NextUtf8(bytes, size, i, c)) return false;
    return true;
}

// Returns a reference into the given object, which must outlive it. A member that is present but
// null counts as found; the typed readers then reject it by its type.
const Json::Value& Member(const Json::Value& object, const char* name) {
    if (!object.isObject()) Fail(std::string("not an object where '") + name + "' was expected");
    // find returns a null pointer for an absent name and adds nothing, so absence can be reported
    // instead of being read as a default value.
    const Json::Value* found = object.find(name, name + std::strlen(name));
    if (!found) Fail(std::string("member '") + name + "' is missing");
    return *found;
}

std::int32_t Int32Of(const Json::Value& object, const char* name) {
    return static_cast<std::int32_t>(IntegerIn(Member(object, name), INT32_MIN, INT32_MAX, name));
}
std::uint32_t UInt32Of(const Json::Value& object, const char* name) {
    return static_cast<std::uint32_t>(UnsignedIn(Member(object, name), UINT32_MAX, name));
}
// The full range is passed, so only the type check can fail here; the 32-bit readers use the
// bounds to make their casts lossless.
std::int64_t Int64Of(const Json::Value& object, const char* name) {
    return IntegerIn(Member(object, name), INT64_MIN, INT64_MAX, name);
}
std::uint64_t UInt64Of(const Json::Value& object, const char* name) {
    return UnsignedIn(Member(object, name), UINT64_MAX, name);
}
bool BoolOf(const Json::Value& object, const char* name) {
    const Json::Value& value = Member(object, name);
    // jsoncpp's asBool would also convert numbers and null, so the type is checked first and 0 or
    // 1 is not taken for a flag.
    if (!value.isBool()) Fail(std::string("member '") + name + "' is not a flag");
    return value.asBool();
}
std::string TextOf(const Json::Value& object, const char* name) {
    const Json::Value& value = Member(object, name);
    if (!value.isString()) Fail(std::string("member '") + name + "' is not a text");
    return StringOf(value);
}

// The JSON type tells the two forms apart: a string is the text itself, an object holds the bytes
// as hex. The single byte FF is not UTF-8 and becomes {"hex": "ff"}.
Json::Value EncodeString8(const string8_t& text) {
    if (IsValidUtf8(text.data(), text.size())) return Json::Value(text.data(), text.data() + text.size());
    Json::Value out(Json::objectValue);
    out["hex"] = ToHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return out;
}

// Text in string form is taken as it is, without a UTF-8 check, while a hex record must have an
// even number of valid digits.
string8_t DecodeString8(const Json::Value& value) {
    if (value.isString()) {
        const std::string text = StringOf(value);
        return string8_t(text.data(), text.size());
    }
    if (value.isObject()) {
        const std::string bytes = FromHex(TextOf(value, "hex"));
        return string8_t(bytes.data(), bytes.size());
    }
    Fail("8-bit text is neither a text nor a hex record");
}

Json::Value EncodeString16(const string16_t& text) {
    std::string utf8;
    utf8.reserve(text.size());
    const char16_t* data = text.data();
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        char32_t c = data[i];
        // The bound on i + 1 comes before data[i + 1] is read, so a high surrogate at the very end
        // falls through to the lone surrogate branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra ++i skips the
            // low half, which would otherwise be taken for a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (data[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form: send the code units themselves.
            Json::Value out(Json::objectValue);
            // The UTF-8 built so far is dropped and the loop restarts from 0, because the record
            // holds the whole string. The units "A" and D800 become {"utf16": [65, 55296]}.
            Json::Value& units = out["utf16"] = Json::Value(Json::arrayValue);
            for (std::size_t k = 0; k < size; ++k) units.append(static_cast<Json::UInt>(data[k]));
            return out;
        }
        AppendUtf8(utf8, c);
    }
    return JsonString(utf8);
}

// The code unit form is not checked for pairing, since lone surrogates are the reason it exists.
// The string form cannot yield one: NextUtf8 rejects encoded surrogates.
string16_t DecodeString16(const Json::Value& value) {
    std::u16string out;
    if (value.isString()) {
        const std::string text = StringOf(value);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        out.reserve(text.size());
        char32_t c;
        for (std::size_t i = 0; i < text.size();) {
            if (!NextUtf8(bytes, text.size(), i, c)) Fail("UTF-16 text arrived as malformed UTF-8");
            // The reverse of the pairing in EncodeString16: U+1F600 less 0x10000 is 0xF600, whose
            // upper part 0x3D gives D83D and whose low ten bits 0x200 give DE00.
            if (c >= 0x10000) {
                out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(c));
            }
        }
    } else if (value.isObject()) {
        const Json::Value& units = ArrayMember(value, "utf16");
        out.reserve(units.size());
        for (const Json::Value& unit : units) out.push_back(static_cast<char16_t>(UnsignedIn(unit, 0xFFFF, "utf16")));
    } else {
        Fail("UTF-16 text is neither a text nor a code unit record");
    }
    return string16_t(out.data(), out.size());
}

// Writes the tag as "t" and the payload as "v". The tag is needed because JSON alone cannot tell
// an int8 from an int64, or a date from a plain number. A new kind needs a case here and in
// DecodeVariant, or both throw for it.
Json::Value EncodeVariant(const variant_t& value) {
    using namespace ura::types;
    Json::Value out(Json::objectValue);
    out["t"] = value.tag();
    // This creates the member as null at once; the cases fill it through the reference.
    Json::Value& v = out["v"];
    switch (value.tag()) {
        case kVariantEmpty:
            // Takes out the null member created above. The reference v is dead after this and must
            // not be used.
            out.removeMember("v");
            break;
        case kVariantChar:
            // Whether plain char is signed depends on the platform. Going through signed char
            // keeps the number within -128 to 127, the range DecodeVariant accepts: the byte 0xE9
            // travels as -23.
            v = static_cast<int>(static_cast<signed char>(value.as_char()));
            break;
        case kVariantBool:
            v = value.as_bool();
            break;
        case kVariantInt8:
            v = value.as_int8();
            break;
        case kVariantInt16:
            v = value.as_int16();
            break;
        case kVariantInt32:
            v = value.as_int32();
            break;
        case kVariantInt64:
            v = Json::Int64(value.as_int64());
            break;
        case kVariantUInt8:
            v = value.as_uint8();
            break;
        case kVariantUInt16:
            v = value.as_uint16();
            break;
        case kVariantUInt32:
            v = value.as_uint32();
            break;
        case kVariantUInt64:
            v = Json::UInt64(value.as_uint64());
            break;
        case kVariantDouble: {
            // The bits, so NaN, infinities and the last digit survive.
            std::uint64_t bits;
            const double d = value.as_double();
            std::memcpy(&bits, &d, sizeof bits);
            v = Json::UInt64(bits);
            break;
        }
        case kVariantDateTime:
            v = Json::Int64(value.as_datetime());
            break;
        case kVariantString8:
            v = EncodeString8(value.as_string8());
            break;
        case kVariantString16:
            v = EncodeString16(value.as_string16());
            break;
        case kVariantPlain16:
            v = Json::Value(Json::arrayValue);
            v.append(Json::UInt64(value.as_plain16().words[0]));
            v.append(Json::UInt64(value.as_plain16().words[1]));
            break;
        case kVariantBytes:
            // Bytes are plain hex text without the record that EncodeString8 uses, because the tag
            // already says how to read them.
            v = ToHex(value.as_bytes().data(), value.as_bytes().size());
            break;
        default:
            Fail("a value of tag " + std::to_string(value.tag()) + " cannot cross the connection");
    }
    return out;
}

variant_t DecodeVariant(const Json::Value& value) {
    using namespace ura::types;
    const std::uint32_t tag = UInt32Of(value, "t");
    // Returns before "v" is looked up, since an empty variant is sent without it and Member would
    // throw.
    if (tag == kVariantEmpty) return variant_t();
    const Json::Value& v = Member(value, "v");
    switch (tag) {
        case kVariantChar:
            // In this switch the range check comes before each narrowing cast, and the cast
            // decides which type variant_t is built from. Dropping one could change the kind of
            // the value that comes back.
            return variant_t(static_cast<char>(IntegerIn(v, -128, 127, "char")));
        case kVariantBool:
            if (!v.isBool()) Fail("flag value is not a flag");
            return variant_t(v.asBool());
        case kVariantInt8:
            return variant_t(static_cast<std::int8_t>(IntegerIn(v, INT8_MIN, INT8_MAX, "int8")));
        case kVariantInt16:
            return variant_t(static_cast<std::int16_t>(IntegerIn(v, INT16_MIN, INT16_MAX, "int16")));
        case kVariantInt32:
            return variant_t(static_cast<std::int32_t>(IntegerIn(v, INT32_MIN, INT32_MAX, "int32")));
        case kVariantInt64:
            return variant_t(static_cast<std::int64_t>(IntegerIn(v, INT64_MIN, INT64_MAX, "int64")));
        case kVariantUInt8:
            return variant_t(static_cast<std::uint8_t>(UnsignedIn(v, UINT8_MAX, "uint8")));
        case kVariantUInt16:
            return variant_t(static_cast<std::uint16_t>(UnsignedIn(v, UINT16_MAX, "uint16")));
        case kVariantUInt32:
            return variant_t(static_cast<std::uint32_t>(UnsignedIn(v, UINT32_MAX, "uint32")));
        case kVariantUInt64:
            return variant_t(static_cast<std::uint64_t>(UnsignedIn(v, UINT64_MAX, "uint64")));
        case kVariantDouble: {
            // Read as unsigned because the bits of a negative double have the top bit set and
            // exceed INT64_MAX.
            const std::uint64_t bits = UnsignedIn(v, UINT64_MAX, "double");
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return variant_t(d);
        }
        case kVariantDateTime:
            // A date is a 64-bit integer like kVariantInt64, so it takes the named factory to come
            // back as a date.
            return variant_t::datetime(IntegerIn(v, INT64_MIN, INT64_MAX, "datetime"));
        case kVariantString8:
            return variant_t(DecodeString8(v));
        case kVariantString16:
            return variant_t(DecodeString16(v));
        case kVariantPlain16: {
            // The size is checked before v[0] and v[1] are read, and the order of the two words is
            // the one EncodeVariant wrote.
            if (!v.isArray() || v.size() != 2) Fail("plain16 value is not two numbers");
            plain16_t plain{{UnsignedIn(v[0], UINT64_MAX, "plain16"), UnsignedIn(v[1], UINT64_MAX, "plain16")}};
            return variant_t(plain);
        }
        case kVariantBytes: {
            if (!v.isString()) Fail("byte value is not hex text");
            const std::string bytes = FromHex(StringOf(v));
            return variant_t(byte_vector_t(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        }
        default:
            Fail("a value of tag " + std::to_string(tag) + " cannot cross the connection");
    }
}

Json::Value EncodeEvent(const qel::Event& event) {
    Json::Value out(Json::objectValue);
    out["id"] = Json::UInt64(event.id);
    out["name"] = event.eventName;
    out["danger"] = event.dangerLevel;
    out["initiator"] = event.initiator;
    // The user is optional, and its absence is shown by leaving the member out. Sending null
    // instead would make DecodeEvent throw, as it tests only for presence.
    if (event.initiatorUser) {
        Json::Value user(Json::objectValue);
        user["id"] = event.initiatorUser->userId;
        user["name"] = EncodeString16(event.initiatorUser->userName);
        out["user"] = std::move(user);
    }
    out["date"] = Json::Int64(event.date);
    out["fields"] = EncodeFields(event.additionalFields);
    out["runtime"] = EncodeFields(event.runtimeFields);
    return out;
}

qel::Event DecodeEvent(const Json::Value& value) {
    qel::Event event;
    // This read also proves that value is an object, which isMember below relies on. Keep a
    // checked read ahead of it.
    event.id = UInt64Of(value, "id");
    event.eventName = Int32Of(value, "name");
    event.dangerLevel = Int32Of(value, "danger");
    event.initiator = Int32Of(value, "initiator");
    if (value.isMember("user")) {
        const Json::Value& user = value["user"];
        // The optional must hold a record before its members are assigned.
        event.initiatorUser.emplace();
        event.initiatorUser->userId = Int32Of(user, "id");
        event.initiatorUser->userName = DecodeString16(Member(user, "name"));
    }
    event.date = Int64Of(value, "date");
    event.additionalFields = DecodeFields<qel::AdditionalField>(Member(value, "fields"));
    event.runtimeFields = DecodeFields<qel::RuntimeField>(Member(value, "runtime"));
    return event;
}

// Empty lists are sent as empty arrays, not left out, because DecodeEventFilter requires all three
// members.
Json::Value EncodeEventFilter(const qel::EventFilter& filter) {
    Json::Value out(Json::objectValue);
    out["included"] = EncodeInt32List(filter.includedEvents);
    out["excluded"] = EncodeInt32List(filter.excludedEvents);
    out["fields"] = EncodeFields(filter.additionalFields);
    return out;
}

qel::EventFilter DecodeEventFilter(const Json::Value& value) {
    qel::EventFilter filter;
    filter.includedEvents = DecodeInt32List(Member(value, "included"), "included");
    filter.excludedEvents = DecodeInt32List(Member(value, "excluded"), "excluded");
    filter.additionalFields = DecodeFields<qel::AdditionalField>(Member(value, "fields"));
    return filter;
}

// An array keeps the conditions in their order. Each comparison value goes through EncodeVariant,
// so a condition with a value of an unsupported kind makes the whole query throw.
Json::Value EncodeQueryConditions(const qel::QueryConditions& conditions) {
    Json::Value out(Json::arrayValue);
    for (const qel::QueryCondition& condition : conditions) {
        Json::Value item(Json::objectValue);
        item["field"] = EncodeString16(condition.fieldName);
        item["op"] = EncodeString16(condition.operation);
        item["value"] = EncodeVariant(condition.value);
        item["reserved"] = Json::Int64(condition.reserved);
        item["conjunction"] = EncodeString16(condition.conjunction);
        out.append(std::move(item));
    }
    return out;
}

qel::QueryConditions DecodeQueryConditions(const Json::Value& value) {
    if (!value.isArray()) Fail("conditions are not an array");
    qel::QueryConditions out;
    out.reserve(value.size());
    for (const Json::Value& item : value) {
        // The reference is used only within this pass, since a later emplace_back may move the
        // elements.
        qel::QueryCondition& condition = out.emplace_back();
        condition.fieldName = DecodeString16(Member(item, "field"));
        condition.operation = DecodeString16(Member(item, "op"));
        condition.value = DecodeVariant(Member(item, "value"));
        condition.reserved = Int64Of(item, "reserved");
        condition.conjunction = DecodeString16(Member(item, "conjunction"));
    }
    return out;
}

Json::Value EncodeEventStoreQuery(const qel::EventStoreQuery& query) {
    Json::Value out(Json::objectValue);
    out["conditions"] = EncodeQueryConditions(query.conditions);
    out["limit"] = query.limit;
    out["offset"] = query.offset;
    out["descending"] = query.descendingOrder;
    // The reserved number is carried across unchanged and is required on decoding, as in each
    // condition.
    out["reserved"] = Json::Int64(query.reserved);
    return out;
}

qel::EventStoreQuery DecodeEventStoreQuery(const Json::Value& value) {
    qel::EventStoreQuery query;
    query.conditions = DecodeQueryConditions(Member(value, "conditions"));
    // Limit and offset are unsigned 32-bit: 4294967295 passes, while -1 or 4294967296 throws
    // instead of wrapping.
    query.limit = UInt32Of(value, "limit");
    query.offset = UInt32Of(value, "offset");
    query.descendingOrder = BoolOf(value, "descending");
    query.reserved = Int64Of(value, "reserved");
    return query;
}

// The numbered wire names follow the record's field numbers; position 1 is the user name, sent as
// "user", so there is no "f1".
Json::Value EncodeUserCred(const UserCred& cred) {
    Json::Value out(Json::objectValue);
    out["f0"] = cred.field0;
    out["user"] = EncodeString16(cred.userName);
    out["f2"] = cred.field2;
    out["f3"] = cred.field3;
    out["f4"] = cred.field4;
    return out;
}

UserCred DecodeUserCred(const Json::Value& value) {
    UserCred cred;
    cred.field0 = Int32Of(value, "f0");
    cred.userName = DecodeString16(Member(value, "user"));
    cred.field2 = Int32Of(value, "f2");
    cred.field3 = Int32Of(value, "f3");
    cred.field4 = Int32Of(value, "f4");
    return cred;
}

Json::Value EncodeValidationMessages(const qel::ValidationMessages& messages) {
    Json::Value out(Json::arrayValue);
    for (const qel::TranslatedMessage& message : messages) {
        Json::Value item(Json::objectValue);
        item["message"] = message.message;
        // Depth starts at 1 here and in the decoder, so both sides stop at the same level. A
        // different start would let one side send what the other refuses.
        item["arguments"] = EncodeArguments(message.arguments, 1);
        out.append(std::move(item));
    }
    return out;
}

// Either the full list is returned or CodecError is thrown; a bad message is not skipped.
qel::ValidationMessages DecodeValidationMessages(const Json::Value& value) {
    if (!value.isArray()) Fail("validation messages are not an array");
    qel::ValidationMessages out;
    for (const Json::Value& item : value) {
        qel::TranslatedMessage& message = out.emplace_back();
        message.message = Int32Of(item, "message");
        message.arguments = DecodeArguments(Member(item, "arguments"), 1);
    }
    return out;
}

std::int64_t FileTimeOf(std::int64_t posixSeconds) {
    // The offset is added in seconds, before scaling to ticks. POSIX second 0 gives
    // 116444736000000000, and each further second adds 10000000.
    return (posixSeconds + 11644473600LL) * 10000000LL;
}

}  // namespace product_service::codec
