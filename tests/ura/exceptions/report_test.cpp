/*
 * Checks how an exception caught at a boundary becomes a result code and one trace line. Report
 * runs a thrower and calls ReportCurrentException inside the handler, where the exception is still
 * in flight. The result comes from the exception's class or its properties, while the line is made
 * from its description or what() text. The tests keep the two apart: a missing tracer, a declining
 * tracer, lack of memory or an unreadable path may cost the text but must not change the code. The
 * last tests check the raw result lookup and the integer formatting directly.
 */
#include "ura/exceptions/report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "counting_allocator.h"
#include "property_helpers.h"
#include "recording_tracer.h"
#include "ura/exceptions/append_integer.h"
#include "ura/exceptions/exceptions.h"

namespace {

using vorn::test::AddRawProperty;
using vorn::test::RecordingTracer;

// The function is called from catch handlers, where a second exception escaping would defeat its
// purpose, so the promise is checked at compile time.
static_assert(noexcept(ura::ReportCurrentException(nullptr, nullptr)));

constexpr ura::source_location kAt77{"a/b", 77};

using os_result_info = ura::property_info<ura::property_type_traits<std::uint32_t, 0>,
                                          ura::mpl_v2::mpl_string<'o', 's', '.', 'r', 'e', 's', 'u', 'l', 't'>>;


// The loader text is the only property here, so the result can only come from it. Kind 7 marks a
// narrow framework string.
ura::exception WithModuleText(const char* text) {
    ura::exception e(kAt77, "dlopen", 0u);
    AddRawProperty(e, "os.module_result", 7, ura::types::string8_t(text));
    return e;
}

// Throws what thrower throws and reports it from the handler.
ura::result_t Report(const std::function<void()>& thrower, ura::ITracer* tracer, const char* prefix = nullptr) {
    try {
        thrower();
    } catch (...) {
        // This must stay inside the handler: once the handler is left there is no current
        // exception, and the function would return eNoCurrentException.
        return ura::ReportCurrentException(tracer, prefix);
    }
    // Reached only when the thrower returns normally, so a case that forgets to throw fails
    // instead of passing quietly.
    ADD_FAILURE() << "nothing thrown";
    return ura::sOk;
}

TEST(ReportCurrentException, MapsEachKindToItsResult) {
    RecordingTracer tracer;
    struct Case {
        const char* name;
        std::function<void()> thrower;
        ura::result_t expected;
        std::string line;  // empty: not checked
    };
    // An exception that carries a success code must not look like success to the caller, so 0
    // becomes eExceptionWithSuccess. System codes are translated, for example os.result 2 to
    // eFileNotFound. Loader texts are told apart by their content: "undefined symbol" gives
    // eSymbolNotFound, while a different text of the same 16 characters gives
    // ePlatformUnspecified, and an empty one counts as success.
    const Case cases[] = {
        {"result code", [] { throw ura::ResultCodeException(kAt77, ura::errors::eNotFound, u"lookup"); },
         ura::errors::eNotFound, "lookup: 0x8000004c (Not found). At a/b(77) "},
        {"result check with success code", [] { throw ura::CheckResultFailedException(kAt77, 0); },
         ura::errors::eExceptionWithSuccess, "0x00000000 (No error). At a/b(77) "},
        {"condition check",
         [] {
             // The result property set here is not used: a failed condition check reports
             // eExceptionHasNoResult even when its record names another code.
             ura::CheckFailedException e(kAt77);
             e.set_error_info(ura::result_info{ura::errors::eNotFound});
             throw e << "no widget";
         },
         ura::errors::eExceptionHasNoResult, "no widget. At a/b(77) "},
        {"run-time error", [] { throw ura::RuntimeError(kAt77, u"No connection to product"); },
         ura::errors::eExceptionHasNoResult, "No connection to product. At a/b(77) "},
        {"interface lookup",
         [] {
             // This class is traced with its full what() text, properties included, whereas the
             // result code exceptions above are traced as description plus location.
             throw ura::GetInterfaceException({"ura/rtl/objclient", 103}, "Can't get interface", ura::iid_info{5},
                                              ura::service_key_info{0}, ura::result_info{ura::errors::eNoInterface});
         },
         ura::errors::eNoInterface,
         "ura/rtl/objclient(103): Can't get interface. Properties:\nura.iid=0x00000005\nura.serviceKey=0x00000000\n"
         "ura.result=0x80000001\nCall stack:\n"},
        {"os.result 2", [] { throw ura::exception(kAt77, "open", os_result_info{2}); }, ura::errors::eFileNotFound, ""},
        {"os.result 0", [] { throw ura::exception(kAt77, "open", os_result_info{0}); },
         ura::errors::eExceptionWithSuccess, ""},
        {"undefined symbol", [] { throw WithModuleText("undefined symbol: uraGetObjectFactory"); },
         ura::errors::eSymbolNotFound, ""},
        {"short loader text", [] { throw WithModuleText("0123456789abcdef"); }, ura::errors::ePlatformUnspecified, ""},
        {"other loader text", [] { throw WithModuleText("libx.so: cannot open shared object file"); },
         ura::errors::ePlatformUnspecified, ""},
        {"empty loader text", [] { throw WithModuleText(""); }, ura::errors::eExceptionWithSuccess, ""},
        {"no result property", [] { throw ura::exception(kAt77, "plain", 0u); }, ura::errors::eExceptionHasNoResult,
         "a/b(77): plain. Call stack:\n"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, ura::errors::eOutOfMemory, "std::bad_alloc"},
        {"bad_cast", [] { throw std::bad_cast(); }, ura::errors::eBadCast, "std::bad_cast"},
        {"length_error", [] { throw std::length_error("vector::append"); }, ura::errors::eInvalidSize,
         "vector::append"},
        {"out_of_range", [] { throw std::out_of_range("ura::vector_t::at() const"); }, ura::errors::eOutOfRange,
         "ura::vector_t::at() const"},
        {"invalid_argument", [] { throw std::invalid_argument("bad"); }, ura::errors::eInvalidArgument, "bad"},
        {"other std::exception", [] { throw std::runtime_error("boom"); }, ura::errors::eExceptionHasNoResult, "boom"},
        {"not an exception class", [] { throw 42; }, ura::errors::eUnknownException, "unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one line below belongs to this exception
        // alone.
        tracer.Clear();
        EXPECT_EQ(Report(c.thrower, &tracer), c.expected);
        ASSERT_EQ(tracer.LineCount(), 1u);
        EXPECT_EQ(tracer.Lines()[0].level, 300u);
        if (!c.line.empty()) {
            EXPECT_EQ(tracer.LastText(), c.line);
        }
        // The same thrower runs again with no tracer. It must throw afresh each time, which is why
        // the cases hold functions and not exception objects.
        EXPECT_EQ(Report(c.thrower, nullptr), c.expected) << "the result does not depend on tracing";
    }
    // A record that was started but not committed would still be open here.
    EXPECT_EQ(tracer.OpenRecords(), 0u);
}

TEST(ReportCurrentException, ThePrefixComesFirstWithABlank) {
    RecordingTracer tracer;
    // The empty message adds neither text nor a colon, so the code follows the prefix directly.
    EXPECT_EQ(Report([] { throw ura::ResultCodeException(kAt77, ura::errors::eInvalidArgument, u""); }, &tracer, "Op"),
              ura::errors::eInvalidArgument);
    EXPECT_EQ(tracer.LastText(), "Op 0x80000046 (Invalid argument). At a/b(77) ");

    // The blank is added even when the prefix already ends in one, which gives the two blanks
    // before "boom".
    Report([] { throw std::runtime_error("boom"); }, &tracer, "Exception during object construction: ");
    EXPECT_EQ(tracer.LastText(), "Exception during object construction:  boom");
}

TEST(ReportCurrentException, ANestedChainIsOneLineOuterFirst) {
    RecordingTracer tracer;
    const auto thrower = [] {
        try {
            try {
                throw std::out_of_range("inner");
            } catch (...) {
                // throw_with_nested stores the exception being handled, so each level has to be
                // thrown from inside the handler of the level below. The chain runs from outer to
                // middle to inner.
                std::throw_with_nested(ura::RuntimeError(kAt77, u"middle"));
            }
        } catch (...) {
            std::throw_with_nested(ura::ResultCodeException(kAt77, ura::errors::eNotFound, u"outer"));
        }
    };
    // Only the outermost exception decides the result. The out_of_range at the bottom would give
    // eOutOfRange on its own, yet here it adds only its text.
    EXPECT_EQ(Report(thrower, &tracer, "Op"), ura::errors::eNotFound);
    EXPECT_EQ(tracer.Texts(),
              std::vector<std::string>{"Op outer: 0x8000004c (Not found). At a/b(77) middle. At a/b(77) inner"});
}

TEST(ReportCurrentException, WithoutAnExceptionInFlight) {
    RecordingTracer tracer;
    // No handler is active, so there is nothing to describe. The prefix and its blank are still
    // written, and without a prefix the line is empty.
    EXPECT_EQ(ura::ReportCurrentException(&tracer, "Op"), ura::errors::eNoCurrentException);
    EXPECT_EQ(ura::ReportCurrentException(&tracer, nullptr), ura::errors::eNoCurrentException);
    EXPECT_EQ(tracer.Texts(), (std::vector<std::string>{"Op ", ""})) << "the started record is always committed";
    EXPECT_EQ(ura::ReportCurrentException(nullptr, nullptr), ura::errors::eNoCurrentException);
}

TEST(ReportCurrentException, ADecliningTracerGetsNothing) {
    // With the limit at 200 this tracer turns down the level 300 used for exceptions, so no record
    // may be started, but the result is still worked out.
    RecordingTracer tracer(200);
    EXPECT_EQ(Report([] { throw std::bad_alloc(); }, &tracer, "Op"), ura::errors::eOutOfMemory);
    EXPECT_EQ(tracer.LineCount(), 0u);
    EXPECT_EQ(tracer.OpenRecords(), 0u);
}

TEST(ReportCurrentException, OutOfMemoryForTheDescriptionWritesNothingForThatException) {
    vorn::test::CountingAllocator allocator;
    RecordingTracer tracer;
    ura::result_t result = ura::sOk;
    try {
        // The message is too long for the inline room, so it takes its memory from the allocator
        // that is made to fail below.
        ura::types::string16_t message(u"a message longer than the inline room", ura::abi_v1_allocator(&allocator));
        throw ura::ResultCodeException(kAt77, ura::errors::eAccessDenied, std::move(message));
    } catch (...) {
        // Set inside the handler, after the message has been built and thrown, so that the failure
        // hits the report and not the setup.
        allocator.FailAllocation(1);
        result = ura::ReportCurrentException(&tracer, "Op");
    }
    EXPECT_EQ(result, ura::errors::eAccessDenied);
    EXPECT_EQ(tracer.LastText(), "Op ");
}

TEST(ReportCurrentException, TheSourcePathIsReadInTheLocalesEncoding) {
    RecordingTracer tracer;
    const auto thrower = [] { throw ura::RuntimeError({"d/caf\xc3\xa9.cpp", 9}, u"m"); };
    std::setlocale(LC_ALL, "C.UTF-8");
    Report(thrower, &tracer, "Op");
    EXPECT_EQ(tracer.LastText(), "Op m. At d/caf\xc3\xa9.cpp(9) ");
    std::setlocale(LC_ALL, "C");
    // In the "C" locale the two bytes of the accented letter cannot be read. This call also puts
    // back the locale changed above.
    EXPECT_EQ(Report(thrower, &tracer, "Op"), ura::errors::eExceptionHasNoResult);
    EXPECT_EQ(tracer.LastText(), "Op ") << "a path the locale cannot read leaves the text out, not the result";
}

TEST(GetExceptionResult, GivesTheRawResult) {
    // Success codes come back unchanged here, 0 and sFalse alike. Turning them into
    // eExceptionWithSuccess is left to the reporting function.
    EXPECT_EQ(ura::detail::get_exception_result(ura::ResultCodeException(0)), 0);
    EXPECT_EQ(ura::detail::get_exception_result(ura::ResultCodeException(ura::sFalse)), ura::sFalse);
    EXPECT_EQ(ura::detail::get_exception_result(WithModuleText("")), 0);
    EXPECT_EQ(ura::detail::get_exception_result(ura::RuntimeError(kAt77)), ura::errors::eExceptionHasNoResult);

    // A name that matches with another type code counts as absent.
    ura::exception mistyped(kAt77, "m", os_result_info{2});
    // The entry has the right name but type code 21, so the lookup passes over it and goes on to
    // os.result, where 2 gives eFileNotFound.
    AddRawProperty(mistyped, "ura.result", 21, std::uint32_t{0x80000046});
    EXPECT_EQ(ura::detail::get_exception_result(mistyped), ura::errors::eFileNotFound);
}

TEST(AppendInteger, FormatsWithWidthAlignmentAndFill) {
    using ura::text::detail::format_spec;
    struct Case {
        std::int32_t value;
        format_spec format;
        std::u16string expected;
    };
    // The first field is the least width, the second the base. The fourth places the fill: 1
    // before the whole number, 0 between sign and digits, -1 after it, so -7 in width 6 gives
    // "0000-7" or "-00007". The last field adds the base prefix. In base 16 a negative value
    // prints its 32-bit pattern, fffffff9 for -7. A fill of 0x10000 does not fit in one UTF-16
    // unit, and the number is then not padded.
    const Case cases[] = {
        {INT32_MIN, {0, 10, -1, 1, u' ', 0}, u"-2147483648"},
        {-7, {0, 16, -1, 1, u' ', 0}, u"fffffff9"},
        {8, {0, 8, -1, 1, u' ', 1}, u"010"},
        {255, {0, 16, -1, 1, u' ', 1}, u"0xff"},
        {-7, {6, 10, -1, 0, u'0', 0}, u"-00007"},
        {-7, {6, 10, -1, 1, u'0', 0}, u"0000-7"},
        {-7, {4, 10, -1, -1, u'.', 0}, u"-7.."},
        {0x46, {8, 16, -1, 1, u'0', 0}, u"00000046"},
        {5, {4, 10, -1, 1, 0x10000, 0}, u"5"},
        {0, {0, 36, -1, 1, u' ', 0}, u"0"},
        {35, {0, 36, -1, 1, u' ', 0}, u"z"},
    };
    for (const auto& c : cases) {
        // The text starts with one character to show that the function appends. It is skipped in
        // the comparison and not counted in the returned length.
        ura::types::string16_t text(u"<");
        const std::size_t appended = ura::text::detail::append_integer(text, c.format, c.value);
        EXPECT_EQ(std::u16string(text.data() + 1, text.size() - 1), c.expected);
        EXPECT_EQ(appended, c.expected.size());
    }
}

}  // namespace
