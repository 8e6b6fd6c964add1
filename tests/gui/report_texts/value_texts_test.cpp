/*
 * Checks how the values of additional fields are turned into text. GetLocalizedAdditionalValue
 * picks a format by field number, and the variant's kind decides whether that format can read the
 * value; if not, the value is printed by its own kind. The tests first take value tables through
 * their own functions, then go through the fields. No catalogue is loaded, so a translated value
 * appears as its "reports-" id, and trace lines are read from a TraceCapture made before the call.
 */
#include "gui/report_texts/value_texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel_common/tools/variant_to_string.h"
#include "trace_capture.h"
#include "ura/text/conversions.h"

namespace {

using namespace qel::gui;
namespace types = qel::types;
using Field = qel::types::AdditionalName;
using ura::types::string16_t;
using ura::types::string8_t;
using ura::types::variant_t;
using vorn::test::TraceCapture;

// Level of the lines that report a value without a text. Detail lines have level 1000 and may be
// recorded too, but At(kError) leaves them out.
constexpr std::uint32_t kError = 300;

// Builds a UTF-16 text value, the text kind that the processing-error field looks up in its table.
// Utf8 below builds the 8-bit kind, which that field prints as it is.
variant_t Utf16(const char16_t* text) {
    return variant_t(string16_t(text));
}
variant_t Utf8(const char* text) {
    return variant_t(string8_t(text));
}

// Takes an int so that numbers outside the enumeration, such as 190 and -3, can be passed. The
// text starts as "before": a call that returned without writing it would give that word, so an
// expected empty string shows that the text was really cleared. Exceptions pass through to the
// test.
std::string ValueText(int name, const variant_t& value) {
    QString text = QStringLiteral("before");
    GetLocalizedAdditionalValue(static_cast<Field::Type>(name), value, text);
    return text.toStdString();
}

// Outside text reaches the screen through the C library's multibyte form, which the program
// sets from its environment at start-up; the tests use UTF-8 as it does.
class ValueTexts : public testing::Test {
protected:
    void SetUp() override {
        // setlocale returns a pointer into storage that a later call may change, so the name is
        // copied before the next line sets a new locale.
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. This
    // runs also when the ASSERT in SetUp has failed; m_saved is set by then.
    void TearDown() override { std::setlocale(LC_CTYPE, m_saved.c_str()); }

private:
    std::string m_saved;
};

using EnumFunction = std::function<void(int, QString&)>;

// Gives functions with different enumeration types one signature, so that they fit in one table. E
// is deduced from the function's address, so no row has to name its type.
template <class E>
EnumFunction Call(void (*function)(E, QString&)) {
    // static_cast accepts numbers without an enumerator, which is how rows such as -1 and 22 reach
    // the function. Only the function pointer is captured, so the result stays usable after Call
    // returns.
    return [function](int value, QString& text) { function(static_cast<E>(value), text); };
}

// First and last row of every value table, the values without a row (internal name and a
// level-300 line), shared texts, and the first number past the end (thrown; text kept).
TEST_F(ValueTexts, EveryTableAtItsEdges) {
    // A missing text and a throw are separate cases. TaskFailedReason 3 has a name but no text: it
    // is traced and gives SmbNotAvailable. 17 has neither: it is traced in the same words, and
    // then the call throws, so a throwing row still needs its trace text. When a table gains a
    // value at its end, the rows for its last number and for the one past it must move.
    const struct {
        const char* name;
        EnumFunction function;
        int value;
        const char* expected;  // null: throws std::runtime_error
        const char* trace;     // level-300 line, or null for none
    } cases[] = {
        {"detection method first", Call(&GetLocalizedDetectionMethod), 0, "reports-local database", nullptr},
        {"detection method last", Call(&GetLocalizedDetectionMethod), 2, "reports-cloud analysis", nullptr},
        {"detection method past", Call(&GetLocalizedDetectionMethod), 3, nullptr, "Unknown detectionMethod = 3"},
        {"object name first", Call(&GetLocalizedObjectName), 0, "reports-File", nullptr},
        {"object name shared 6", Call(&GetLocalizedObjectName), 6, "reports-Email message", nullptr},
        {"object name shared 7", Call(&GetLocalizedObjectName), 7, "reports-Email message", nullptr},
        {"object name last", Call(&GetLocalizedObjectName), 13, "reports-URL", nullptr},
        {"object name past", Call(&GetLocalizedObjectName), 14, nullptr, "Unknown ObjectName = 14"},
        {"task state first", Call(&GetLocalizedTaskState), 0, "reports-Starting", nullptr},
        {"task state last", Call(&GetLocalizedTaskState), 7, "reports-Unknow", nullptr},
        {"task state past", Call(&GetLocalizedTaskState), 8, nullptr, "Unknown TaskState = 8"},
        {"certainty first", Call(&GetLocalizedDetectCertainty), 0, "reports-Unknown", nullptr},
        {"certainty last", Call(&GetLocalizedDetectCertainty), 3, "reports-Malicious", nullptr},
        {"certainty negative", Call(&GetLocalizedDetectCertainty), -1, nullptr, "Unknown DetectCertainty = -1"},
        {"detect type first", Call(&GetLocalizedDetectType), 0, "reports-Other", nullptr},
        {"detect type shared 3", Call(&GetLocalizedDetectType), 3, "reports-Malware", nullptr},
        {"detect type shared 7", Call(&GetLocalizedDetectType), 7, "reports-Malware", nullptr},
        {"detect type last", Call(&GetLocalizedDetectType), 9, "reports-Suspicious web address", nullptr},
        {"detect type past", Call(&GetLocalizedDetectType), 10, nullptr, "Unknown DetectType = 10"},
        {"not disinfected first", Call(&GetLocalizedObjectNotDisinfectedReason), 0, "reports-None", nullptr},
        {"not disinfected last", Call(&GetLocalizedObjectNotDisinfectedReason), 19, "reports-Already processed",
         nullptr},
        {"not disinfected past", Call(&GetLocalizedObjectNotDisinfectedReason), 20, nullptr,
         "Unknown ObjectNotDisinfectedReason = 20"},
        {"stop reason first", Call(&GetLocalizedApplicationStopReason), 0, "reports-Normal exit", nullptr},
        {"stop reason last", Call(&GetLocalizedApplicationStopReason), 4, "reports-Service generic failure", nullptr},
        {"stop reason past", Call(&GetLocalizedApplicationStopReason), 5, nullptr, "Unknown ApplicationStopReason = 5"},
        {"task failed first", Call(&GetLocalizedTaskFailedReason), 0, "reports-Internal settings error", nullptr},
        {"task failed without text", Call(&GetLocalizedTaskFailedReason), 3, "SmbNotAvailable",
         "Unknown TaskFailedReason = 3"},
        {"task failed without text 12", Call(&GetLocalizedTaskFailedReason), 12, "StartProhibitedByPolicy",
         "Unknown TaskFailedReason = 12"},
        {"task failed last", Call(&GetLocalizedTaskFailedReason), 16, "reports-Network error", nullptr},
        {"task failed past", Call(&GetLocalizedTaskFailedReason), 17, nullptr, "Unknown TaskFailedReason = 17"},
        {"file operation first", Call(&GetLocalizedFileOperation), 0, "reports-Ignore", nullptr},
        {"file operation last", Call(&GetLocalizedFileOperation), 14, "reports-Unknown", nullptr},
        {"file operation past", Call(&GetLocalizedFileOperation), 15, nullptr, "Unknown FileModificationType = 15"},
        {"QRB state first", Call(&GetLocalizedQrbState), 0, "reports-QRB Off", nullptr},
        {"QRB state last", Call(&GetLocalizedQrbState), 2, "reports-QRB Basic", nullptr},
        {"QRB state past", Call(&GetLocalizedQrbState), 3, nullptr, "Unknown QrbState = 3"},
        {"infrastructure first", Call(&GetLocalizedQrbInfrastructure), 0, "reports-QRB", nullptr},
        {"infrastructure last", Call(&GetLocalizedQrbInfrastructure), 1, "reports-PQRB", nullptr},
        {"infrastructure past", Call(&GetLocalizedQrbInfrastructure), 2, nullptr, "Unknown QrbInfrastructure = 2"},
        {"device class first", Call(&GetLocalizedDeviceClass), 0, "reports-Unknown device", nullptr},
        {"device class without text", Call(&GetLocalizedDeviceClass), 2, "RemovableDrive", "Unknown deviceClass = 2"},
        {"device class last", Call(&GetLocalizedDeviceClass), 21, "reports-Sound adapter", nullptr},
        {"device class past", Call(&GetLocalizedDeviceClass), 22, nullptr, "Unknown deviceClass = 22"},
        {"certificate first", Call(&GetLocalizedCertificateStatus), 0, "reports-Trust is revoked", nullptr},
        {"certificate last", Call(&GetLocalizedCertificateStatus), 21, "reports-Unknown error", nullptr},
        {"certificate past", Call(&GetLocalizedCertificateStatus), 22, nullptr, "Unknown certificateStatus = 22"},
    };
    for (const auto& c : cases) {
        // Made inside the loop so that each row sees only its own lines; its destructor takes the
        // tracer away again.
        TraceCapture capture;
        QString text = QStringLiteral("kept");
        if (c.expected) {
            c.function(c.value, text);
            EXPECT_EQ(text.toStdString(), c.expected) << c.name;
        } else {
            EXPECT_THROW(c.function(c.value, text), std::runtime_error) << c.name;
            EXPECT_EQ(text, QStringLiteral("kept")) << c.name;
        }
        // The table holds just the part that differs; the common ending is added here. A row
        // without a trace expects an empty list, so an unexpected error line fails too.
        const std::vector<std::string> expectedTrace =
            c.trace ? std::vector<std::string>{std::string(c.trace) + ", fallback to internal name"}
                    : std::vector<std::string>{};
        EXPECT_EQ(capture.At(kError), expectedTrace) << c.name;
    }
}

// Matched whole and case-sensitively: a near miss is shown as sent, never as another error.
TEST_F(ValueTexts, ProcessErrorsMatchExactly) {
    // The near misses differ by case, by a trailing blank and by length: "time" is a prefix of
    // "timeout" and must not match it. The empty text counts as unknown as well, and its trace
    // line reads "Unknown ObjectProcessError = , return initial value". The last row has a letter
    // outside ASCII, which must come through in both the shown text and the trace line.
    const struct {
        const char16_t* error;
        const char* expected;
        bool traced;
    } cases[] = {
        {u"timeout", "reports-Timeout", false},
        {u"no permission", "reports-No permissions", false},
        {u"write protect", "reports-Write protected", false},
        {u"unexpected", "reports-Unexpected error", false},
        {u"Timeout", "Timeout", true},
        {u"timeout ", "timeout ", true},
        {u"time", "time", true},
        {u"", "", true},
        {u"\u00e9chec", "\u00e9chec", true},
    };
    for (const auto& c : cases) {
        TraceCapture capture;
        QString text = QStringLiteral("before");
        GetLocalizedObjectProcessError(string16_t(c.error), text);
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.expected;
        const std::vector<std::string> expectedTrace =
            c.traced ? std::vector<std::string>{"Unknown ObjectProcessError = " + std::string(c.expected) +
                                                ", return initial value"}
                     : std::vector<std::string>{};
        EXPECT_EQ(capture.At(kError), expectedTrace) << c.expected;
    }
}

// Each field shows its value in the form its format gives: no grouping or units on numbers,
// digits for flags, the signed and unsigned reading of the same bits, escapes in names.
TEST_F(ValueTexts, FieldsByFormat) {
    // Used for both the input and, through VariantToString, the expected text. The row thus says
    // that a date field shows the generic form, without fixing how a date is written.
    const variant_t when = variant_t::datetime(133000000000000000);
    // A tab becomes a backslash and the letter t; ESC becomes \x1B, with "[31m" left as plain
    // text. U+202E would reverse the direction of the text after it, so it is spelled out, while
    // ordinary letters stay. LocalPort and FileOwnerId show the same 32 set bits as -1 and as 2^32
    // - 1 = 4294967295. A boolean gives 1 or 0 in a flag field but Yes in a text field. Numbers
    // 190 and -3 belong to no field and take the generic text.
    const struct {
        const char* name;
        int field;
        variant_t value;
        std::string expected;
    } cases[] = {
        {"file name escapes tab and newline", Field::FileName, Utf16(u"a\tb\nc"), "a\\tb\\nc"},
        {"file name escapes ESC", Field::FileName, Utf16(u"a\x1b[31m"), "a\\x1B[31m"},
        {"file name cannot reverse its extension", Field::FileName, Utf16(u"bill\u202Etxt.exe"),
         "bill\\u{202E}txt.exe"},
        {"path given as 8-bit text", Field::Path, Utf8("/tmp/a\rb"), "/tmp/a\\rb"},
        {"update source", Field::UpdateSource, Utf16(u"http://x/\u200F"), "http://x/\\u{200F}"},
        {"module name keeps letters", Field::ModuleName, Utf16(u"m\u00f6dule"), "m\u00f6dule"},
        {"largest task id, all digits", Field::TaskId, variant_t(UINT64_MAX), "18446744073709551615"},
        {"file size bare", Field::FileSize, variant_t(std::uint64_t{1048576}), "1048576"},
        {"local port -1", Field::LocalPort, variant_t(std::int32_t{-1}), "-1"},
        {"update result negative", Field::GorletUpdateResult, variant_t(std::int32_t{-5}), "-5"},
        {"owner id of the same bits", Field::FileOwnerId, variant_t(std::uint32_t{0xFFFFFFFF}), "4294967295"},
        {"update progress bare", Field::UpdateProgress, variant_t(std::uint32_t{42}), "42"},
        {"scan progress bare", Field::ODSProgress, variant_t(std::uint32_t{42}), "42"},
        {"flag true", Field::DetectIsLocal, variant_t(true), "1"},
        {"flag false", Field::DetectIsLocal, variant_t(false), "0"},
        {"system drive flag", Field::SystemDrive, variant_t(true), "1"},
        {"last flag", Field::IsAEPDetect, variant_t(false), "0"},
        {"date field", Field::AVBasesDate, when, VariantToString(when)},
        {"field without entry", Field::HostName, Utf16(u"host-1"), "host-1"},
        {"boolean in a text field", Field::HostName, variant_t(true), "Yes"},
        {"number above 189 as text", 190, variant_t(std::uint32_t{7}), "7"},
        {"negative number as text", -3, Utf8("x"), "x"},
        {"placeholder", Field::_unused2, variant_t(std::uint32_t{5}), ""},
        {"last placeholder, any kind", Field::_unused189, Utf16(u"ignored"), ""},
        {"task state", Field::TaskState, variant_t(std::uint32_t{7}), "reports-Unknow"},
        {"previous task state shares the texts", Field::PrevTaskState, variant_t(std::uint32_t{0}), "reports-Starting"},
        {"device class without text", Field::DeviceClass, variant_t(std::uint32_t{2}), "RemovableDrive"},
        {"task failed without text", Field::TaskFailedReason, variant_t(std::uint32_t{3}), "SmbNotAvailable"},
        {"detect source", Field::DetectSource, variant_t(std::uint32_t{2}), "reports-local database"},
        {"acceptance", Field::QrbAcceptance, variant_t(std::uint32_t{0}), "reports-Agreement acceptance accepted"},
        {"statistics acceptance", Field::QrbStatisticsAcceptance, variant_t(std::uint32_t{5}),
         "reports-Agreement acceptance denied"},
        {"processing error", Field::ObjectProcessError, Utf16(u"timeout"), "reports-Timeout"},
        {"internal name of a protocol", Field::InternetProtocol, variant_t(std::uint32_t{3}), "TCP"},
        {"internal name of a component", Field::Component, variant_t(std::uint32_t{1}), "Mova"},
        {"prevention component shares the enumeration", Field::PreventionComponent, variant_t(std::uint32_t{2}), "Edr"},
        {"module state is unregistered", Field::ULKMState, variant_t(std::uint32_t{2}), "2"},
        {"file object type as number", Field::FileObjectType, variant_t(std::uint32_t{1}), "Directory"},
        {"file object type as text", Field::FileObjectType, Utf16(u"1"), "Directory"},
        {"file object type unknown number", Field::FileObjectType, variant_t(std::uint32_t{99}), "99"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueText(c.field, c.value), c.expected) << c.name;
}

// A value of another kind than its field's format reads is shown by its own kind, never read
// as a number or a string of another type (which read a string's pointer as a number, or a
// number as a string's pointer).
TEST_F(ValueTexts, WrongKindTakesTheTextFormat) {
    // UINT64_MAX is an integer, but too large for the signed format of LocalPort, so all twenty
    // digits are kept. "42%" is not cut down to 42, and a flag field given the number 2 shows 2,
    // not 1. The 8-bit "timeout" has the right spelling and is still not translated, because the
    // table is asked for UTF-16 text only.
    const struct {
        const char* name;
        int field;
        variant_t value;
        std::string expected;
    } cases[] = {
        {"enumeration given as text", Field::DeviceClass, Utf16(u"Printer"), "Printer"},
        {"enumeration given as a flag", Field::DetectType, variant_t(true), "Yes"},
        {"acceptance given as text", Field::QrbAcceptance, Utf8("yes"), "yes"},
        {"processing error given as number", Field::ObjectProcessError, variant_t(std::uint32_t{5}), "5"},
        {"processing error given as 8-bit text", Field::ObjectProcessError, Utf8("timeout"), "timeout"},
        {"signed given as text", Field::LocalPort, Utf16(u"80"), "80"},
        {"signed given as 64-bit", Field::LocalPort, variant_t(UINT64_MAX), "18446744073709551615"},
        {"unsigned given as signed", Field::FileOwnerId, variant_t(std::int32_t{-1}), "-1"},
        {"unsigned given as text", Field::UpdateProgress, Utf16(u"42%"), "42%"},
        {"64-bit given as text", Field::FileSize, Utf8("big"), "big"},
        {"flag given as number", Field::DetectIsLocal, variant_t(std::uint32_t{2}), "2"},
        {"flag given as text", Field::DetectIsHarmful, Utf16(u"true"), "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueText(c.field, c.value), c.expected) << c.name;
}

// Services send the same field in different integer kinds (the stand-in once sent task states
// as signed 32-bit numbers, which showed as "6" instead of "Stopped"): any width and signedness
// reads as its value when the format's integer can hold it, and keeps the generic text when not,
// never wrapping a negative number into a large one.
TEST_F(ValueTexts, IntegersOfAnyKindThatFit) {
    // The rows sit on both sides of the limits. 0x100000006 is 2^32 + 6 = 4294967302; cut to 32
    // bits it would be 6 and show as Stopped, so the range has to be checked before the value is
    // narrowed. INT32_MIN still fits the signed format; one less, -2147483649, does not and gets
    // its digits from the generic text. INT32_MIN is widened to 64 bits before 1 is subtracted, as
    // the subtraction would overflow in 32 bits.
    const struct {
        const char* name;
        int field;
        variant_t value;
        std::string expected;
    } cases[] = {
        {"task state, signed 32-bit", Field::TaskState, variant_t(std::int32_t{6}), "reports-Stopped"},
        {"previous state, signed 8-bit", Field::PrevTaskState, variant_t(std::int8_t{1}), "reports-Started"},
        {"task state, unsigned 8-bit", Field::TaskState, variant_t(std::uint8_t{5}), "reports-Stopping"},
        {"detect type, signed 16-bit", Field::DetectType, variant_t(std::int16_t{1}), "reports-Virus"},
        {"detect type, unsigned 16-bit", Field::DetectType, variant_t(std::uint16_t{2}), "reports-Trojan"},
        {"detect source, signed 64-bit", Field::DetectSource, variant_t(std::int64_t{2}), "reports-local database"},
        {"device class, unsigned 64-bit", Field::DeviceClass, variant_t(std::uint64_t{3}), "reports-Printer"},
        {"negative enumeration does not fit", Field::TaskState, variant_t(std::int32_t{-1}), "-1"},
        {"enumeration beyond 32 bits", Field::TaskState, variant_t(std::uint64_t{0x100000006}), "4294967302"},
        {"signed decimal from unsigned 8-bit", Field::LocalPort, variant_t(std::uint8_t{80}), "80"},
        {"signed decimal at its least", Field::GorletUpdateResult, variant_t(std::int64_t{INT32_MIN}), "-2147483648"},
        {"signed decimal below its least", Field::GorletUpdateResult, variant_t(std::int64_t{INT32_MIN} - 1),
         "-2147483649"},
        {"unsigned decimal from signed 32-bit", Field::UpdateProgress, variant_t(std::int32_t{42}), "42"},
        {"unsigned decimal at its top", Field::FileOwnerId, variant_t(std::int64_t{UINT32_MAX}), "4294967295"},
        {"unsigned decimal negative", Field::FileOwnerId, variant_t(std::int64_t{-2}), "-2"},
        {"64-bit from unsigned 32-bit", Field::TaskId, variant_t(std::uint32_t{7}), "7"},
        {"64-bit from signed 64-bit", Field::FileSize, variant_t(std::int64_t{INT64_MAX}), "9223372036854775807"},
        {"64-bit negative is not its two's complement", Field::ObjectId, variant_t(std::int64_t{-1}), "-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueText(c.field, c.value), c.expected) << c.name;
}

// A kind no text format can print, or an enumeration number without a name, throws and
// leaves the caller's text as it was (the details view then shows its own placeholder).
TEST_F(ValueTexts, FailuresKeepTheText) {
    // The exceptions tell the reasons apart: std::invalid_argument for a kind that cannot be
    // printed, std::runtime_error for a number without a name. Neither class derives from the
    // other, so a mix-up fails. 999 fits the format's integer from both signed and unsigned input
    // but lies past 21, the last device class. '6' is a char, in C++ a type distinct from the
    // std::int8_t that the test above reads as a number.
    const struct {
        const char* name;
        int field;
        std::function<variant_t()> make;
        bool invalidArgument;  // else std::runtime_error
    } cases[] = {
        {"blob in a processing error", Field::ObjectProcessError, [] { return variant_t(ura::types::byte_vector_t()); },
         true},
        {"blob in a file name", Field::FileName, [] { return variant_t(ura::types::byte_vector_t()); }, true},
        {"blob in a task id", Field::TaskId, [] { return variant_t(ura::types::byte_vector_t()); }, true},
        {"double in a text field", Field::HostName, [] { return variant_t(1.5); }, true},
        {"object in an internal-name field", Field::FileObjectType,
         [] { return variant_t(static_cast<ura::IObject*>(nullptr)); }, true},
        {"character in an enumeration field is no number", Field::TaskState, [] { return variant_t('6'); }, true},
        {"unnamed device class", Field::DeviceClass, [] { return variant_t(std::uint32_t{999}); }, false},
        {"unnamed device class, signed", Field::DeviceClass, [] { return variant_t(std::int32_t{999}); }, false},
    };
    for (const auto& c : cases) {
        QString text = QStringLiteral("kept");
        // Made outside EXPECT_THROW, so an exception from building the value cannot be taken for
        // the expected one.
        const variant_t value = c.make();
        if (c.invalidArgument) {
            EXPECT_THROW(GetLocalizedAdditionalValue(static_cast<Field::Type>(c.field), value, text),
                         std::invalid_argument)
                << c.name;
        } else {
            EXPECT_THROW(GetLocalizedAdditionalValue(static_cast<Field::Type>(c.field), value, text),
                         std::runtime_error)
                << c.name;
        }
        EXPECT_EQ(text, QStringLiteral("kept")) << c.name;
    }
}

// A placeholder gives a null text; with detail tracing on it names itself, with tracing at
// the error level nothing is written.
TEST_F(ValueTexts, PlaceholderTracesOnlyInDetail) {
    // Both lines begin with this signature, written out in full, so changing the function's
    // parameters means changing this string.
    const std::string function =
        "void qel::gui::GetLocalizedAdditionalValue(qel::types::AdditionalName::Type, const ura::types::variant_t&, "
        "QString&)";
    {
        // The block ends the life of this capture before the next one is made. Captures share one
        // static pointer to the current tracer, and each destructor clears it, so overlapping ones
        // would cut each other off.
        TraceCapture capture(1000);
        QString text = QStringLiteral("before");
        GetLocalizedAdditionalValue(Field::_unused2, variant_t(std::uint32_t{1}), text);
        // isNull is stricter than isEmpty: a QString made from "" is empty but not null. As the
        // text held "before", the call must have replaced it.
        EXPECT_TRUE(text.isNull());
        // The first line gives the number on entry, the second the placeholder's name, and their
        // order is part of the check. The extra parentheses keep the commas of the braced list
        // from splitting the macro's arguments.
        EXPECT_EQ(capture.At(1000),
                  (std::vector<std::string>{function + " 2", function + " unexpected name _unused2"}));
    }
    {
        TraceCapture capture(kError);
        QString text;
        GetLocalizedAdditionalValue(Field::_unused2, variant_t(std::uint32_t{1}), text);
        // The count is not limited to one level, so this also rules out an error line: a
        // placeholder is not reported as an unknown value.
        EXPECT_EQ(capture.Tracer().LineCount(), 0u);
    }
}

}  // namespace
