// The codec both sides share: what one writes the other must read back exactly, and what a
// hostile peer sends must fail the call or the connection, never the process.

#include "codec.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framing.h"

namespace {

namespace codec = product_service::codec;
using ura::types::string16_t;
using ura::types::string8_t;
using ura::types::variant_t;

// Through the text form, as on the wire.
Json::Value ThroughText(const Json::Value& value) {
    // ParseDocument takes a document only when its top is an object, so the value travels as the
    // member "v". That lets arrays, such as encoded validation messages, go through this helper as
    // well.
    Json::Value wrapper(Json::objectValue);
    wrapper["v"] = value;
    const std::string frame = codec::EncodeFrame(wrapper);
    Json::Value back;
    std::string error;
    // The first four bytes of a frame are the body's length, so the text begins at offset 4. The
    // check is an EXPECT because a function that returns a value cannot use ASSERT; the parser's
    // error text is shown on failure.
    EXPECT_TRUE(codec::ParseDocument(frame.substr(4), back, &error)) << error;
    return back["v"];
}

// Equality for round trips: the tags must match first, then the value is read with the accessor
// for that tag. A tag that gains support in the codec needs its own case here before a row can use
// it.
bool SameVariant(const variant_t& a, const variant_t& b) {
    using namespace ura::types;
    // Equal numbers under different tags count as different: an unsigned 32-bit 1 that came back
    // as a signed 1 fails here.
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
        case kVariantEmpty:
            return true;
        case kVariantChar:
            return a.as_char() == b.as_char();
        case kVariantBool:
            return a.as_bool() == b.as_bool();
        case kVariantInt8:
            return a.as_int8() == b.as_int8();
        case kVariantInt16:
            return a.as_int16() == b.as_int16();
        case kVariantInt32:
            return a.as_int32() == b.as_int32();
        case kVariantInt64:
            return a.as_int64() == b.as_int64();
        case kVariantUInt8:
            return a.as_uint8() == b.as_uint8();
        case kVariantUInt16:
            return a.as_uint16() == b.as_uint16();
        case kVariantUInt32:
            return a.as_uint32() == b.as_uint32();
        case kVariantUInt64:
            return a.as_uint64() == b.as_uint64();
        case kVariantDouble: {
            const double x = a.as_double(), y = b.as_double();
            // Doubles are compared by their bits, so a lost sign of zero or a last digit rounded
            // in the text form would show. It also means two NaNs match only if their payload bits
            // agree.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case kVariantDateTime:
            return a.as_datetime() == b.as_datetime();
        case kVariantString8:
            return a.as_string8().view() == b.as_string8().view();
        case kVariantString16:
            return a.as_string16().view() == b.as_string16().view();
        case kVariantPlain16:
            return a.as_plain16().words[0] == b.as_plain16().words[0] &&
                   a.as_plain16().words[1] == b.as_plain16().words[1];
        case kVariantBytes:
            return a.as_bytes() == b.as_bytes();
        // Objects, references and tags without a case compare as unequal even to themselves, so a
        // row using one fails instead of passing unchecked.
        default:
            return false;
    }
}

// One value to send through the codec; the name is printed when its round trip fails.
struct VariantRow {
    const char* name;
    variant_t value;
};

// Pages branch on the tag: a flag must stay a flag, an unsigned value unsigned, 64 bits whole.
TEST(ProductServiceCodec, VariantsKeepTagAndValue) {
    // C3 opens a two-byte UTF-8 sequence but 28 cannot continue it, and FF occurs nowhere in
    // UTF-8. The array has no closing zero and holds one inside, so its length of 6 must be passed
    // along with it.
    const char invalidUtf8[] = {'a', '\xC3', '\x28', '\xFF', '\0', 'z'};
    // D800 needs a low surrogate after it but meets 'y', and DC00 has no high surrogate before it.
    // Neither has a valid UTF-8 form, yet all four units must come back.
    const char16_t loneSurrogates[] = {u'x', 0xD800, u'y', 0xDC00};
    const std::uint8_t bytes[] = {0, 1, 0xFE, 0xFF};
    // The rows sit at the ends of each type's range, where a wrong conversion shows. The 64-bit
    // limits do not survive a detour through a double, which is exact only up to 2^53, and
    // infinity has no number form in JSON.
    const VariantRow rows[] = {
        {"empty", variant_t()},
        {"char", variant_t('\x80')},
        {"bool true", variant_t(true)},
        {"bool false", variant_t(false)},
        {"int8 min", variant_t(std::int8_t{-128})},
        {"int16", variant_t(std::int16_t{-32768})},
        {"int32 min", variant_t(std::numeric_limits<std::int32_t>::min())},
        {"int64 min", variant_t(std::numeric_limits<std::int64_t>::min())},
        {"int64 max", variant_t(std::numeric_limits<std::int64_t>::max())},
        {"uint8 max", variant_t(std::uint8_t{255})},
        {"uint16 max", variant_t(std::uint16_t{65535})},
        {"uint32 max", variant_t(std::numeric_limits<std::uint32_t>::max())},
        {"uint32 one stays unsigned", variant_t(std::uint32_t{1})},
        {"uint64 max", variant_t(std::numeric_limits<std::uint64_t>::max())},
        {"double", variant_t(0.1)},
        {"double infinity", variant_t(std::numeric_limits<double>::infinity())},
        {"datetime", variant_t::datetime(133497216000000000)},
        {"string8 utf8", variant_t(string8_t("caf\xC3\xA9 \xF0\x9F\x98\x80"))},
        {"string8 invalid utf8 and nul", variant_t(string8_t(invalidUtf8, sizeof invalidUtf8))},
        {"string16 with pair", variant_t(string16_t(u"a\U0001F600b"))},
        {"string16 lone surrogates", variant_t(string16_t(loneSurrogates, 4))},
        {"string16 nul inside", variant_t(string16_t(u"a\0b", 3))},
        {"plain16", variant_t(ura::types::plain16_t{{~0ull, 42}})},
        {"bytes", variant_t(ura::types::byte_vector_t(bytes, sizeof bytes))},
    };
    for (const VariantRow& row : rows) {
        const variant_t back = codec::DecodeVariant(ThroughText(codec::EncodeVariant(row.value)));
        EXPECT_TRUE(SameVariant(row.value, back)) << row.name;
    }
    // NaN stands apart from the rows because SameVariant would demand the same payload bits. Here
    // it is enough that the value is still a NaN.
    const variant_t nan = codec::DecodeVariant(ThroughText(codec::EncodeVariant(variant_t(std::nan("")))));
    EXPECT_TRUE(std::isnan(nan.as_double()));
}

// An object pointer or a reference means something only inside its own process, so encoding must
// throw instead of sending an address or dropping the value. The object tag is refused even when
// its pointer is null.
TEST(ProductServiceCodec, ValuesThatCannotCrossAreRefused) {
    ura::types::string16_t target(u"x");
    EXPECT_THROW(codec::EncodeVariant(variant_t(static_cast<ura::IObject*>(nullptr))), codec::CodecError);
    EXPECT_THROW(codec::EncodeVariant(
                     variant_t::reference(ura::types::kVariantReferenceFlag | ura::types::kVariantString16, &target)),
                 codec::CodecError);
}

// The value is given as JSON text, so the parser decides the kind of each number just as it does
// for a peer's message.
struct BadVariantRow {
    const char* name;
    const char* json;
};

// A peer's mistyped member fails the call with CodecError; nothing is truncated into range.
TEST(ProductServiceCodec, MistypedMembersThrow) {
    // The range rows lie one step outside the type: 128 for int8, 2^32 for uint32 and 65536 for a
    // UTF-16 unit. Cut to their width, the last two would pass as 0. "abc" has an odd digit left
    // over that makes no whole byte.
    const BadVariantRow rows[] = {
        {"missing tag", R"({"v":1})"},
        {"missing value", R"({"t":5})"},
        {"flag as number", R"({"t":2,"v":1})"},
        {"int8 out of range", R"({"t":3,"v":128})"},
        {"uint32 negative", R"({"t":9,"v":-1})"},
        {"uint32 too large", R"({"t":9,"v":4294967296})"},
        {"int64 as text", R"({"t":6,"v":"1"})"},
        {"unknown tag", R"({"t":99,"v":1})"},
        {"bad hex", R"({"t":14,"v":{"hex":"zz"}})"},
        {"odd hex", R"({"t":14,"v":{"hex":"abc"}})"},
        {"utf16 unit too large", R"({"t":15,"v":{"utf16":[65536]}})"},
        {"object tag", R"({"t":13,"v":0})"},
    };
    for (const BadVariantRow& row : rows) {
        Json::Value value;
        // Each row must be well-formed JSON; otherwise the throw expected below would say nothing
        // about how DecodeVariant checks types.
        ASSERT_TRUE(codec::ParseDocument(row.json, value)) << row.name;
        EXPECT_THROW(codec::DecodeVariant(value), codec::CodecError) << row.name;
    }
}

// Each part gets a value that a careless conversion would change, and the fields are filled in a
// known order so that a lost or swapped one is noticed.
TEST(ProductServiceCodec, EventRoundTripsWithEveryPart) {
    qel::Event event;
    // The largest unsigned 64-bit value fits neither a signed 64-bit number nor a double exactly.
    event.id = std::numeric_limits<std::uint64_t>::max();
    event.eventName = 6;
    event.dangerLevel = 0;
    event.initiator = 1;
    // The user is an optional part. The name holds a letter outside ASCII, so its UTF-16 text has
    // to survive the conversion too.
    event.initiatorUser = qel::InitiatorUser{65534, string16_t(u"n\u00F6body")};
    event.date = -5;
    // emplace_back returns the new element, so the name is set on it directly; back() on the next
    // line reaches the same element for its data.
    event.additionalFields.emplace_back().name = 8;
    // 2^63 is one more than the largest signed 64-bit value, so reading it as signed would turn it
    // negative or fail.
    event.additionalFields.back().data = variant_t(std::uint64_t{1} << 63);
    event.additionalFields.emplace_back().name = 184;
    event.additionalFields.back().data = variant_t(true);
    event.runtimeFields.emplace_back().name = 3;
    event.runtimeFields.back().data = variant_t(std::int32_t{-2});

    const qel::Event back = codec::DecodeEvent(ThroughText(codec::EncodeEvent(event)));
    EXPECT_EQ(back.id, event.id);
    EXPECT_EQ(back.eventName, 6);
    EXPECT_EQ(back.dangerLevel, 0);
    EXPECT_EQ(back.initiator, 1);
    // This and the size checks below are ASSERTs because the lines after them dereference the user
    // or index the lists.
    ASSERT_TRUE(back.initiatorUser);
    EXPECT_EQ(back.initiatorUser->userId, 65534);
    EXPECT_EQ(back.initiatorUser->userName.view(), u"n\u00F6body");
    EXPECT_EQ(back.date, -5);
    ASSERT_EQ(back.additionalFields.size(), 2u);
    EXPECT_TRUE(SameVariant(back.additionalFields[0].data, event.additionalFields[0].data));
    EXPECT_EQ(back.additionalFields[1].name, 184);
    // The tag is checked, not just the value: true must not come back as the integer 1.
    EXPECT_EQ(back.additionalFields[1].data.tag(), ura::types::kVariantBool);
    ASSERT_EQ(back.runtimeFields.size(), 1u);
    EXPECT_EQ(back.runtimeFields[0].data.as_int32(), -2);

    // An event without an initiator user must come back without one, not with an empty user filled
    // in.
    qel::Event plain;
    EXPECT_FALSE(codec::DecodeEvent(ThroughText(codec::EncodeEvent(plain))).initiatorUser);
}

TEST(ProductServiceCodec, FilterQueryAndCredentialRoundTrip) {
    qel::EventFilter filter = qel::MakeEventFilter({6, 1});
    const qel::EventFilter filterBack = codec::DecodeEventFilter(ThroughText(codec::EncodeEventFilter(filter)));
    // Both lists are compared, so included events that came back as excluded ones would be caught.
    EXPECT_EQ(filterBack.includedEvents, filter.includedEvents);
    EXPECT_EQ(filterBack.excludedEvents, filter.excludedEvents);

    // The conditions come from the same helpers that build real queries, one call for each. The
    // limit and offset differ, so swapping them would show, and the reserved number is not zero,
    // so dropping it would show.
    qel::EventStoreQuery query;
    qel::AppendEventIdCondition(query.conditions, u"<", 100);
    qel::AppendTaskTypeCondition(query.conditions, string16_t(u"ODS"));
    qel::AppendTaskTypeCondition(query.conditions, string16_t(u"ContainerScan"));
    query.limit = 100;
    query.offset = 7;
    query.descendingOrder = false;
    query.reserved = 42;
    const qel::EventStoreQuery back = codec::DecodeEventStoreQuery(ThroughText(codec::EncodeEventStoreQuery(query)));
    // Three helper calls must give three conditions; the loop below indexes both lists up to that
    // count.
    ASSERT_EQ(back.conditions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.conditions[i].fieldName.view(), query.conditions[i].fieldName.view());
        EXPECT_EQ(back.conditions[i].operation.view(), query.conditions[i].operation.view());
        EXPECT_EQ(back.conditions[i].conjunction.view(), query.conditions[i].conjunction.view());
        EXPECT_TRUE(SameVariant(back.conditions[i].value, query.conditions[i].value));
    }
    EXPECT_EQ(back.limit, 100u);
    EXPECT_EQ(back.offset, 7u);
    EXPECT_FALSE(back.descendingOrder);
    EXPECT_EQ(back.reserved, 42);

    // The braces fill the members in their declared order. The last two values differ in sign, so
    // swapping them or losing the sign is seen below.
    UserCred cred{0, string16_t(u"root"), 2, -1, 1};
    const UserCred credBack = codec::DecodeUserCred(ThroughText(codec::EncodeUserCred(cred)));
    EXPECT_EQ(credBack.userName.view(), u"root");
    EXPECT_EQ(credBack.field3, -1);
    EXPECT_EQ(credBack.field4, 1);
}

// Builds one message whose argument tree is the given number of levels deep, from the leaf
// outwards. A depth of 1 is the bare leaf; a depth of 3 is message 2 holding message 1 holding the
// leaf. The outer message 7 is not counted as a level.
qel::ValidationMessages MessagesNested(int depth) {
    qel::TrArgument leaf;
    leaf.text = string8_t("leaf");
    ura::types::vector_t<qel::TrArgument> arguments;
    arguments.emplace_back(leaf);
    for (int level = 1; level < depth; ++level) {
        qel::TrArgument outer;
        // The list built so far is moved into the new level, so no inner level is copied however
        // deep the tree gets.
        outer.nested = qel::TrArgument::Nested{level, std::move(arguments)};
        // The moved-from list is replaced with a new empty one before it is used again, so each
        // level holds exactly one argument.
        arguments = ura::types::vector_t<qel::TrArgument>();
        arguments.emplace_back(std::move(outer));
    }
    qel::ValidationMessages messages;
    messages.emplace_back().message = 7;
    messages.back().arguments = std::move(arguments);
    return messages;
}

// Message argument trees are recursive: a peer must not drive either side into deep recursion.
TEST(ProductServiceCodec, ArgumentTreesStopAtSixtyFourLevels) {
    // The deepest tree allowed must pass whole in both directions; the checks further down add one
    // level on each side in turn.
    const qel::ValidationMessages deepest = MessagesNested(codec::kMaxArgumentDepth);
    const Json::Value encoded = codec::EncodeValidationMessages(deepest);
    const qel::ValidationMessages back = codec::DecodeValidationMessages(ThroughText(encoded));
    ASSERT_EQ(back.size(), 1u);
    // Follows the single argument of each level down to the leaf. The first argument already
    // counts as level 1, so 64 levels take 63 steps. The pointer reaches into back, which must
    // outlive the walk.
    const qel::TrArgument* argument = &back[0].arguments[0];
    int levels = 1;
    while (argument->nested) {
        argument = &argument->nested->arguments[0];
        ++levels;
    }
    EXPECT_EQ(levels, codec::kMaxArgumentDepth);
    ASSERT_TRUE(argument->text);
    EXPECT_EQ(argument->text->view(), "leaf");

    // The writer holds the limit as well: one level more throws before anything is sent.
    EXPECT_THROW(codec::EncodeValidationMessages(MessagesNested(codec::kMaxArgumentDepth + 1)), codec::CodecError);
    // The same tree built by hand on the wire is refused when read.
    Json::Value tooDeep = encoded;
    // The encoder refuses to make this tree, so the extra level is added to the JSON of the
    // deepest allowed one. It goes to the decoder directly, not through text, so the refusal comes
    // from the argument depth and not from the parser's nesting limit.
    Json::Value wrapper(Json::objectValue);
    wrapper["nested"]["message"] = 1;
    // The old list is copied into the wrapper before it is emptied below; the other way round the
    // tree would be lost and only a shallow one tested.
    wrapper["nested"]["arguments"] = tooDeep[0]["arguments"];
    tooDeep[0]["arguments"] = Json::Value(Json::arrayValue);
    tooDeep[0]["arguments"].append(wrapper);
    EXPECT_THROW(codec::DecodeValidationMessages(tooDeep), codec::CodecError);
}

// The outer object is the first level and the arrays make up the rest: a depth of 3 gives
// {"a":[[]]}. The depth must be at least 1, since a negative count turns into a huge string
// length.
std::string Nested(int depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(ProductServiceCodec, DocumentsNestedOverTwoHundredFiftySixLevelsAreRefused) {
    Json::Value document;
    // The limit itself is accepted and one level more is refused, which pins the boundary from
    // both sides.
    EXPECT_TRUE(codec::ParseDocument(Nested(codec::kMaxJsonDepth), document));
    EXPECT_FALSE(codec::ParseDocument(Nested(codec::kMaxJsonDepth + 1), document));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(codec::ParseDocument("{\"a\":\"" + std::string(1000, '[') + "\"}", document));
    // A document is one object with nothing after it and no name given twice. ParseValue, used
    // further down, does accept an array at the top.
    EXPECT_FALSE(codec::ParseDocument("[1]", document));
    EXPECT_FALSE(codec::ParseDocument("{\"a\":1} trailing", document));
    EXPECT_FALSE(codec::ParseDocument("{\"a\":1,\"a\":2}", document));
}

// A document holding more values than its reader allows is refused before any is built.
TEST(ProductServiceCodec, DocumentsPastTheirValueCountAreRefused) {
    Json::Value document;
    // The first number is written here and the loop adds 99 more, which makes 100.
    std::string hundred = "{\"a\":[0";
    for (int i = 1; i < 100; ++i) hundred += ",0";
    hundred += "]}";
    // The object, the array and its 100 numbers.
    EXPECT_TRUE(codec::ParseDocument(hundred, document, nullptr, 102));
    std::string error;
    EXPECT_FALSE(codec::ParseDocument(hundred, document, &error, 101));
    // The message is checked too, so a refusal for some other reason does not pass as the count
    // limit at work.
    EXPECT_NE(error.find("too many values"), std::string::npos) << error;
    // Commas and brackets inside strings are text, not values.
    EXPECT_TRUE(codec::ParseDocument("{\"a\":\"" + std::string(1000, ',') + "[{\"}", document, nullptr, 2));
}

// The service takes a settings change's list apart without parsing the whole request: on a
// well-formed text each piece it finds parses to what the whole parse holds there, whatever the
// blanks, escapes and brackets inside strings; on a malformed one, finding fails or a piece
// does not parse, so nothing passes that the whole parse refuses.
TEST(ProductServiceCodec, PiecesFoundWithoutParsingAreWhatTheParseFinds) {
    // Parses the piece by itself and compares it with what the whole parse holds at that place. A
    // piece that does not parse counts as different.
    const auto same = [](std::string_view piece, const Json::Value& whole) {
        Json::Value parsed;
        return codec::ParseValue(piece, parsed) && parsed == whole;
    };
    // Blanks surround the tokens, strings hold brackets, commas and escaped quotes, and one string
    // ends in an escaped backslash, so a search that loses track of where a string ends cuts the
    // pieces wrongly.
    const char* const objects[] = {
        R"({})",
        R"( { "a" : 1 , "b":[ 1, {"c":"]}"} ,[]], "c\"d" : "x\\" , "e":{"f":null},"g":true,"h":-1.5e3 } )",
        R"({"name":"Trace\u004cevel","value":{"hex":"4e6f6e65"},"more":["[","{",",",":"]})",
    };
    for (const char* text : objects) {
        SCOPED_TRACE(text);
        Json::Value whole;
        ASSERT_TRUE(codec::ParseDocument(text, whole));
        const auto members = codec::MembersOf(text);
        ASSERT_TRUE(members.has_value());
        // The loop below visits only the members that were found, so a missed one would go
        // unnoticed without this count.
        ASSERT_EQ(members->size(), whole.size());
        for (const auto& [name, span] : *members) {
            // Names come back as written, with their escapes, while the parser's keys have them
            // resolved. Among these rows only one name contains an escape, so it is translated by
            // hand.
            const std::string key = name == "c\\\"d" ? "c\"d" : std::string(name);
            // The key is checked before it is used as an index, because indexing a non-const
            // Json::Value with an unknown name would add a null member to it.
            ASSERT_TRUE(whole.isMember(key)) << name;
            // A span is a pair of offsets into the text, with the end one past the piece.
            EXPECT_TRUE(same(std::string_view(text).substr(span.begin, span.end - span.begin), whole[key])) << name;
        }
    }
    const char* const arrays[] = {
        R"([])",
        R"( [ 1 ,"a,b]" , {"x":[1,[2]]} ,[ ] , null ] )",
        R"([{"name":"UseQRB","value":"No"},{"value":"No","name":"UseQRB","extra":"}"}])",
    };
    for (const char* text : arrays) {
        SCOPED_TRACE(text);
        Json::Value whole;
        ASSERT_TRUE(codec::ParseValue(text, whole));
        Json::ArrayIndex at = 0;
        bool matched = true;
        EXPECT_TRUE(codec::ForEachElement(text, [&](std::string_view element) {
            // One mismatch keeps matched false for the rest of the array. The index is tested
            // before use because indexing a non-const Json array past its end would make it grow.
            matched = matched && at < whole.size() && same(element, whole[at]);
            ++at;
        }));
        EXPECT_TRUE(matched);
        // The count catches elements that were skipped at the end; for the empty array the
        // callback must not run at all.
        EXPECT_EQ(at, whole.size());
    }
    // Each of these fails to be found, or gives a piece that does not parse.
    const char* const malformed[] = {
        R"([1,,2])",     R"([1 2])", R"([1,])",      R"([,1])",  R"(["a])",       R"([1] x)",
        R"([{"a":1}}])", R"([1)",    R"([{"a" 1}])", R"([tru])", R"([{"a":1,}])", R"(["\x"])",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        Json::Value whole;
        // The whole parse must refuse the row first, or the row would prove nothing about
        // malformed text.
        ASSERT_FALSE(codec::ParseValue(text, whole));
        // This starts as true, so if no element is handed over, only a failed search can satisfy
        // the check below.
        bool parsed = true;
        const bool found = codec::ForEachElement(text, [&](std::string_view element) {
            Json::Value piece;
            parsed = parsed && codec::ParseValue(element, piece);
        });
        EXPECT_FALSE(found && parsed);
    }
    // A comma before the closing brace, a missing colon and an array instead of an object each
    // give no member list at all, not a partial one.
    EXPECT_FALSE(codec::MembersOf(R"({"a":1,})").has_value());
    EXPECT_FALSE(codec::MembersOf(R"({"a" 1})").has_value());
    EXPECT_FALSE(codec::MembersOf(R"([1])").has_value());
    // Each string's length as written, names too.
    std::vector<std::size_t> lengths;
    // Lengths count the characters between the quotes before escapes are resolved: "ab" gives 2,
    // the value c\"d gives 4 with its backslash, and the empty name and the empty string in the
    // array give 0 each.
    codec::ForEachString(R"({"ab":"c\"d","":[""]})", [&](std::size_t length) { lengths.push_back(length); });
    EXPECT_EQ(lengths, (std::vector<std::size_t>{2, 4, 0, 0}));
}

// The service reads requests as their bytes come: whatever the chunks, the same bodies, never
// taking a byte of the next frame, and a bad length fails before any body is held.
TEST(ProductServiceCodec, FrameReaderTakesFramesAsTheirBytesArrive) {
    // The third body is 302 bytes long, so its length needs more than one byte of the header, and
    // it still fits the reader's limit of 400.
    const std::vector<std::string> bodies = {"{}", "{\"a\":1}", std::string(300, ' ') + "{}"};
    std::string stream;
    for (const std::string& body : bodies) stream += codec::RawFrame(body);
    // The small chunks cut headers and bodies at shifting places; the last size offers as much as
    // the reader will take at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        codec::FrameReader reader(400);
        std::vector<std::string> got;
        std::size_t offset = 0;
        while (offset < stream.size()) {
            // A zero here would mean the reader has stopped, and this loop would then never move
            // on.
            const std::size_t wanted = reader.Wanted();
            ASSERT_GT(wanted, 0u);
            // No more is offered than the reader wants, which is what keeps the bytes of the next
            // frame out of this call. The chunk size and the end of the stream can make it less.
            const std::size_t size = std::min({chunk, wanted, stream.size() - offset});
            std::size_t used = 0;
            std::string body;
            const auto status = reader.Take(stream.data() + offset, size, used, body);
            ASSERT_EQ(used, size) << "chunk " << chunk;
            ASSERT_NE(status, codec::FrameReader::Status::kBadFrame);
            if (status == codec::FrameReader::Status::kFrame) {
                got.push_back(body);
                // Straight after a complete frame the reader is between frames, the point where a
                // stream may end cleanly.
                EXPECT_TRUE(reader.Between());
            }
            offset += used;
        }
        EXPECT_EQ(got, bodies) << "chunk " << chunk;
    }

    struct BadRow {
        const char* name;
        std::string bytes;
    };
    // The length is written with its highest byte first, so 01 00 00 00 claims 16777216 bytes, far
    // over the limit of 400. The "{" after it stands for a body that has begun to arrive.
    const BadRow bad[] = {
        {"zero length", std::string(4, '\0')},
        {"one past the limit", codec::RawFrame(std::string(401, ' '))},
        {"a 16 MiB claim", std::string{'\x01', '\x00', '\x00', '\x00', '{'}},
    };
    for (const BadRow& row : bad) {
        // Each row gets a new reader, since one that met a bad length wants no more bytes and
        // cannot go on to another frame.
        codec::FrameReader reader(400);
        std::size_t used = 0;
        std::string body;
        EXPECT_EQ(reader.Take(row.bytes.data(), row.bytes.size(), used, body), codec::FrameReader::Status::kBadFrame)
            << row.name;
        EXPECT_EQ(used, 4u) << row.name << ": nothing past the length is taken";
        EXPECT_EQ(reader.Wanted(), 0u) << row.name;
        EXPECT_FALSE(reader.Between()) << row.name;
    }
    // Inside a frame a stream may not end.
    codec::FrameReader reader(400);
    std::size_t used = 0;
    std::string body;
    // Six bytes are the four of the length and two of the seven in the body, so the reader must
    // ask for more and not report itself between frames.
    const std::string partial = codec::RawFrame("{\"a\":1}").substr(0, 6);
    EXPECT_EQ(reader.Take(partial.data(), partial.size(), used, body), codec::FrameReader::Status::kMore);
    EXPECT_FALSE(reader.Between());
}

// The bytes one side writes before it closes, and what the reading side must make of them.
struct FrameRow {
    const char* name;
    std::string bytes;
    codec::ReadStatus expected;
};

TEST(ProductServiceCodec, FrameReaderRefusesBadLengthsAndTruncation) {
    // 01 00 00 01 is 16777217, one more than 16 MiB. No body follows, so the refusal has to come
    // from the length.
    const std::string overLimit{'\x01', '\x00', '\x00', '\x01'};
    const FrameRow rows[] = {
        {"whole frame", codec::RawFrame("{}"), codec::ReadStatus::kFrame},
        {"zero length", std::string(4, '\0'), codec::ReadStatus::kBadFrame},
        {"over 16 MiB", overLimit, codec::ReadStatus::kBadFrame},
        {"truncated body", codec::RawFrame("{\"a\":1}").substr(0, 7), codec::ReadStatus::kBadFrame},
        {"truncated header", std::string("\0\0", 2), codec::ReadStatus::kBadFrame},
        {"nothing", std::string(), codec::ReadStatus::kClosed},
    };
    for (const FrameRow& row : rows) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Everything is written before anyone reads. That works on one thread because these few
        // bytes fit in the socket's buffer.
        ASSERT_TRUE(codec::WriteAll(fds[0], row.bytes.data(), row.bytes.size()));
        ::close(fds[0]);
        // The writing end is already closed, so a cut frame meets the end of the stream instead of
        // waiting for more. An end before the first byte is a normal close; an end after two
        // header bytes, or after three of seven body bytes, is a bad frame.
        std::string body;
        EXPECT_EQ(codec::ReadFrame(fds[1], body), row.expected) << row.name;
        ::close(fds[1]);
    }
    // The text alone fills the largest frame, so the braces, the name and the quotes push it over.
    // The sender must refuse it, as the reader would.
    Json::Value big(Json::objectValue);
    big["a"] = std::string(codec::kMaxFrameSize, 'x');
    EXPECT_THROW(codec::EncodeFrame(big), codec::CodecError);
}

}  // namespace
