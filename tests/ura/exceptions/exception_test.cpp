/*
 * Pins the shared record behind the base exception: its message, its property list and the text
 * what() makes of them. The constructor fills the record with a location, a message and property
 * entries, and set_error_info or add_property change the list later. Copies point to the same
 * record and count their references, so a change through one copy is seen by the others. The
 * what() text is the exception to this, since it is made on the first call and then kept.
 */
#include "ura/exceptions/exception.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "property_helpers.h"
#include "ura/exceptions/exceptions.h"

namespace {

using vorn::test::AddRawProperty;

constexpr ura::source_location kAt77{"a/b", 77};

// Reads the list from begin to end, so the names come back in stored order and the tests can check
// that order as well as the content.
std::vector<std::string> PropertyNames(const ura::exception& e) {
    std::vector<std::string> names;
    for (auto* p = e.record()->properties.begin; p != e.record()->properties.end; ++p)
        names.emplace_back(p->name_view());
    return names;
}

TEST(ExceptionRecord, WhatTextNamesLocationMessageAndProperties) {
    const ura::exception withResult(kAt77, "Expression failed", ura::result_info{ura::errors::eUnspecified});
    EXPECT_STREQ(withResult.what(), "a/b(77): Expression failed. Properties:\nura.result=0x8000004b\nCall stack:\n");

    // With no properties the "Properties:" heading is left out, but the call stack heading stays.
    const ura::exception plain(kAt77, "Expression failed", 3u);
    EXPECT_STREQ(plain.what(), "a/b(77): Expression failed. Call stack:\n");

    // Properties are printed in the order of the constructor arguments. Zero values such as the
    // service key are printed too, not skipped.
    const ura::GetInterfaceException lookup({"ura/rtl/objclient", 103}, "Can't get interface",
                                            ura::iid_info{0x9CCA5603}, ura::service_key_info{0},
                                            ura::result_info{ura::errors::eNotFound});
    EXPECT_STREQ(lookup.what(),
                 "ura/rtl/objclient(103): Can't get interface. Properties:\n"
                 "ura.iid=0x9cca5603\nura.serviceKey=0x00000000\nura.result=0x8000004c\nCall stack:\n");

    const ura::exception success(kAt77, "m", ura::result_info{1});
    EXPECT_NE(std::string(success.what()).find("\nura.result=0x00000001\n"), std::string::npos);
}

TEST(ExceptionRecord, ValueTextsByTypeCode) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ura::exception e(kAt77, "m", 0u);
    AddRawProperty(e, "s8", 7, ura::types::string8_t("narrow text"));
    AddRawProperty(e, "s16", 8, ura::types::string16_t(u"ab\u00e9cd"));
    AddRawProperty(e, "i64", 22, std::int64_t{-2});
    AddRawProperty(e, "u64", 23, std::uint64_t{0x1234});
    AddRawProperty(e, "odd", 40, std::uint32_t{9});
    EXPECT_STREQ(e.what(),
                 "a/b(77): m. Properties:\ns8=narrow text\ns16=ab\ni64=0xfffffffffffffffe\n"
                 "u64=0x0000000000001234\nodd=<typeid=40>\nCall stack:\n");
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_ALL, "C");
}

// The text given to this class becomes its message and creates no record, so only GetDescription()
// can show it.
TEST(ExceptionRecord, WithoutRecordWhatIsUnknownException) {
    const ura::RuntimeError error({"x", 1}, u"No connection to product");
    EXPECT_EQ(error.record(), nullptr);
    EXPECT_STREQ(error.what(), "Unknown exception");
    EXPECT_EQ(error.GetDescription(), u"No connection to product");
}

// Both sides of the limit are checked: 23 characters fit inside the record, 24 need a heap block,
// and that block has room for 47.
TEST(ExceptionRecord, MessagesUpTo23CharactersStayInline) {
    const ura::exception inlineMessage(kAt77, std::string(23, 'm').c_str(), 0u);
    EXPECT_FALSE(inlineMessage.record()->message.is_heap());
    const ura::exception heapMessage(kAt77, std::string(24, 'm').c_str(), 0u);
    EXPECT_TRUE(heapMessage.record()->message.is_heap());
    EXPECT_EQ(heapMessage.record()->message.capacity(), 47u);
}

TEST(ExceptionRecord, SecondInsertionReplacesInPlace) {
    ura::exception e(kAt77, "m", ura::iid_info{7});
    const std::int32_t first = 1;
    // The number after the name is its length, 10 for "ura.result". Adding the entry directly lets
    // the test choose a kind id that set_error_info would not use, so it can tell whether the
    // later insertion overwrites it.
    ura::exception::add_property(e.record()->properties, "ura.result", 10, &first, 0x1111);
    e.set_error_info(ura::result_info{ura::errors::eUnexpected});
    EXPECT_EQ(PropertyNames(e), (std::vector<std::string>{"ura.iid", "ura.result"}));
    const auto* result = e.find_property("ura.result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->kind_id, 0x1111u) << "the entry keeps its first kind id";
    EXPECT_EQ(*static_cast<const std::int32_t*>(result->value.value), ura::errors::eUnexpected);
    EXPECT_EQ(e.find_property("URA.RESULT"), nullptr) << "names compare exactly";
}

TEST(ExceptionRecord, TheFifthPropertyDoublesTheListInOrder) {
    ura::exception e(kAt77, "m", 0u);
    const char* names[] = {"p1", "p2", "p3", "p4", "p5"};
    for (std::int32_t i = 0; i < 5; ++i) {
        ura::exception::add_property(e.record()->properties, names[i], 2, &i, 0);
        const auto& list = e.record()->properties;
        // The list starts with four slots. Entries 0 to 3 fit, and the fifth, at i = 4, moves the
        // list to eight slots with the earlier entries still in order.
        EXPECT_EQ(list.capacity_end - list.begin, i < 4 ? 4 : 8);
    }
    EXPECT_EQ(PropertyNames(e), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
    EXPECT_EQ(*static_cast<const std::int32_t*>(e.find_property("p5")->value.value), 4);

    const std::int32_t v = 0;
    // A name has 32 bytes, the last of which holds 31 minus the length, so 31 characters is the
    // longest name. A name of 32 is refused before the list changes, and the count stays at five.
    EXPECT_THROW(ura::exception::add_property(e.record()->properties, std::string(32, 'n').c_str(), 32, &v, 0),
                 std::bad_alloc);
    EXPECT_EQ(e.record()->properties.end - e.record()->properties.begin, 5);
}

TEST(ExceptionRecord, WhatIsBuiltOncePerRecord) {
    ura::exception e(kAt77, "m", ura::result_info{1});
    const std::string before = e.what();
    const ura::exception copy(e);
    // The new value goes into the shared record, but the text was already made by the what() call
    // above.
    e.set_error_info(ura::result_info{2});
    EXPECT_EQ(copy.what(), before) << "a property set after the first what() does not show";
    EXPECT_EQ(*static_cast<const std::int32_t*>(copy.find_property("ura.result")->value.value), 2)
        << "but every copy sees it";
}

TEST(ExceptionRecord, CopiesShareTheRecord) {
    // The first exception is on the heap so that it can be destroyed while the second still uses
    // the record. The count must then fall from 2 to 1 and leave the record readable.
    auto* first = new ura::exception(kAt77, "m", ura::result_info{1});
    ura::detail::exception_record* record = first->record();
    ura::exception second(*first);
    EXPECT_EQ(second.record(), record);
    EXPECT_EQ(record->count.load(), 2);
    delete first;
    EXPECT_EQ(record->count.load(), 1);
    EXPECT_STREQ(second.what(), "a/b(77): m. Properties:\nura.result=0x00000001\nCall stack:\n");
    // The sanitizer build reports a double free or leak when the last copy mishandles the record.
}

TEST(ExceptionRecord, SetErrorInfoGivesARecord) {
    ura::CheckResultFailedException e(kAt77, ura::errors::eUnexpected);
    ura::CheckFailedException noRecord(kAt77);
    // This exception starts without a record, so setting a property has to create one from the
    // stored location. The message in it is empty, hence the ": . " in the text.
    noRecord.set_error_info(ura::result_info{ura::errors::eNotFound});
    ASSERT_NE(noRecord.record(), nullptr);
    EXPECT_STREQ(noRecord.what(), "a/b(77): . Properties:\nura.result=0x8000004c\nCall stack:\n");
}

}  // namespace
