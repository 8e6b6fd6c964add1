/*
 * Checks the text a trace line has when it reaches the tracer, and who holds its buffer on the way
 * there. TraceRecord::Begin asks a tracer for a record, TraceStream formats pieces into the
 * record's buffer, and Commit hands the result back; the Line helper runs that sequence for one
 * writing function. RecordingTracer keeps the lines for comparison, and RefuseOnceTracer replaces
 * it where a buffer has to be lost halfway. Other tests go through the URA_TRACE macros, which
 * also decide whether the pieces are evaluated at all.
 */
#include "ura/trace/trace.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "recording_tracer.h"

namespace {

using ura::detail::TraceStream;
using vorn::test::RecordingTracer;

// Writes one line through a fresh record and returns what the tracer received.
std::string Line(RecordingTracer& tracer, const std::function<void(TraceStream&)>& write) {
    // Clearing first lets one tracer serve a whole table: the single line counted below and its
    // text then belong to this call alone.
    tracer.Clear();
    ura::detail::TraceRecord record;
    // The marker equals none of the expected texts, so a declined record shows up as a failed
    // comparison and not as an empty line.
    if (!ura::detail::TraceRecord::Begin(&record, &tracer, ura::kTraceError)) return "<declined>";
    TraceStream stream(&record);
    write(stream);
    // The text is read back below, so the record has to be handed over here and not when the
    // stream goes out of scope.
    stream.Commit();
    EXPECT_EQ(tracer.OpenRecords(), 0u);
    EXPECT_EQ(tracer.LineCount(), 1u);
    return tracer.LastText();
}

TEST(TraceStream, FormatsPiecesLikeAStandardStream) {
    RecordingTracer tracer;
    struct Case {
        const char* name;
        std::function<void(TraceStream&)> write;
        std::string expected;
    };
    // Width counts the whole piece, prefix or sign included: 31 in hex with base is "0x1f", four
    // characters, so a width of 8 adds four dots. Zero keeps its prefix here ("0x0", and "00" in
    // octal), where a standard stream prints a bare 0. A QString's width counts UTF-8 bytes: the
    // two-byte letter at width 3 gets one space. Raw write() neither uses nor clears a pending
    // width, so "z" still receives its two spaces after "xy".
    const Case cases[] = {
        {"right is the default adjustment",
         [](TraceStream& s) { s << ura::detail::setw(8) << ura::detail::setfill('.') << std::showbase << std::hex << 31; },
         "....0x1f"},
        {"left", [](TraceStream& s) { s << std::left << ura::detail::setw(8) << ura::detail::setfill('.') << std::showbase << std::hex << 31; },
         "0x1f...."},
        {"internal puts the fill after the base",
         [](TraceStream& s) { s << std::internal << ura::detail::setw(8) << ura::detail::setfill('.') << std::showbase << std::hex << 31; },
         "0x....1f"},
        {"a narrow width fills nothing",
         [](TraceStream& s) { s << ura::detail::setw(4) << ura::detail::setfill('.') << std::showbase << std::hex << 31; },
         "0x1f"},
        {"the width holds for one output only",
         [](TraceStream& s) { s << ura::detail::setw(4) << "a" << "b"; }, "   ab"},
        {"internal puts the fill after the sign",
         [](TraceStream& s) { s << std::internal << ura::detail::setw(5) << ura::detail::setfill('0') << -7; }, "-0007"},
        {"null C string", [](TraceStream& s) { s << static_cast<const char*>(nullptr); }, "(null)"},
        {"negative decimal", [](TraceStream& s) { s << std::int32_t{-7}; }, "-7"},
        {"negative 32-bit in hex is its own width", [](TraceStream& s) { s << std::hex << std::int32_t{-7}; }, "fffffff9"},
        {"negative 64-bit in hex", [](TraceStream& s) { s << std::hex << std::int64_t{-1}; }, "ffffffffffffffff"},
        {"most negative 64-bit decimal",
         [](TraceStream& s) { s << std::int64_t{INT64_MIN}; }, "-9223372036854775808"},
        {"unsigned 64-bit", [](TraceStream& s) { s << std::uint64_t{18446744073709551615ULL}; }, "18446744073709551615"},
        {"octal with base", [](TraceStream& s) { s << std::oct << std::showbase << 8u; }, "010"},
        {"zero with base", [](TraceStream& s) { s << std::hex << std::showbase << 0 << ' ' << std::oct << 0; }, "0x0 00"},
        {"showbase does nothing in decimal", [](TraceStream& s) { s << std::showbase << 12; }, "12"},
        {"bools are numbers", [](TraceStream& s) { s << true << false; }, "10"},
        {"narrow strings and views", [](TraceStream& s) { s << std::string("ab") << std::string_view("cd"); }, "abcd"},
        {"QString as UTF-8", [](TraceStream& s) { s << ura::detail::setw(3) << QString::fromUtf8("\xc3\xa9") << QString(); },
         " \xc3\xa9"},
        {"fill character repeated", [](TraceStream& s) { s.write_fill(L'*', 3); }, "***"},
        {"raw bytes keep the width for the next output",
         [](TraceStream& s) { s << ura::detail::setw(3); s.write("xy", 2); s << "z"; }, "xy  z"},
        {"reserved bytes filled by the caller",
         [](TraceStream& s) { s << "<"; char* at = s.reserve(2); at[0] = 'o'; at[1] = 'k'; s << ">"; }, "<ok>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Line(tracer, c.write), c.expected);
    }
}

TEST(TraceStream, WritesResultsWithTheirNames) {
    RecordingTracer tracer;
    struct Case {
        ura::result_t code;
        ura::detail::ResultNameFunction name;
        std::string expected;
    };
    // The code is always eight hex digits, so 0x4F is padded to 0x0000004f. The parenthesis
    // depends on the name function alone: 0x8006000B has no name of its own and still gets the
    // function's fallback text, but with a null function it ends after the digits.
    const Case cases[] = {
        {ura::MakeResult(0x80010107), &ura::GetResultName, "0x80010107 (Symbol not found)"},
        {ura::MakeResult(0x8006000B), &ura::GetResultName, "0x8006000b (Unknown result code)"},
        {ura::MakeResult(0x8006000B), nullptr, "0x8006000b"},
        {0, &ura::GetResultName, "0x00000000 (No error)"},
        {0x4F, nullptr, "0x0000004f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Line(tracer, [&](TraceStream& s) { s.write_result({c.code, c.name}); }), c.expected);
    }
    // A width set before applies to the "0x" alone.
    EXPECT_EQ(Line(tracer, [](TraceStream& s) { s << ura::detail::setw(4) << ura::detail::AsResultText(1); }),
              "  0x00000001 (False)");
}

TEST(TraceStream, WritesFailedChecksInTheSiteForm) {
    RecordingTracer tracer;
    // The macro reports the line it stands on, so the call must directly follow this one; even a
    // comment put between them would make the expected number wrong.
    const int line = __LINE__ + 1;
    URA_TRACE_FAILED_RESULT(&tracer, "backupManager->Remove(filter)", ura::errors::eInvalidArgument);
    ASSERT_EQ(tracer.Lines().size(), 1u);
    // The caller passes no level: the macro itself records a failed result at 300.
    EXPECT_EQ(tracer.Lines()[0].level, 300u);
    EXPECT_EQ(tracer.LastText(), std::string(__FILE__) + ":" + std::to_string(line) +
                                     "(backupManager->Remove(filter)),(URA_SUCCEEDED(_result)) failed: "
                                     "result = 0x80000046 (Invalid argument)");

    // Drops the first line, so that the text compared next can only come from the second macro.
    tracer.Clear();
    const int checkLine = __LINE__ + 1;
    URA_TRACE_FAILED_CHECK(&tracer, "ptr != nullptr", ", no widget");
    EXPECT_EQ(tracer.LastText(), std::string(__FILE__) + ":" + std::to_string(checkLine) +
                                     "(ptr != nullptr),(bool) failed: result = false, no widget");

    // Missing texts read (null); a hex base left on the stream shows the line in hex.
    EXPECT_EQ(Line(tracer, [](TraceStream& s) { s << std::hex << ura::detail::CheckFailure{nullptr, 26, nullptr, nullptr}; }),
              "(null):1a((null)),((null)) failed: ");
}

TEST(TraceStream, WritesUtf16AsUtf8) {
    RecordingTracer tracer;
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    };
    // Unpaired surrogates are neither dropped nor replaced; each is encoded like any other unit of
    // its size. 0xD800 splits into the bits 1101, 100000 and 000000, which gives the bytes ed a0
    // 80. A proper pair is joined first and gives four bytes, not two groups of three.
    const Case cases[] = {
        {"ascii", u"abc", "abc"},
        {"two and three bytes", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
        {"a surrogate pair is one four-byte sequence", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"a lone high surrogate is three bytes", std::u16string(1, char16_t(0xD800)), "\xed\xa0\x80"},
        {"a lone low surrogate after text", std::u16string(u"a") + char16_t(0xDC01), "a\xed\xb0\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Line(tracer, [&](TraceStream& s) { s << c.text; }), c.expected);
    }
    // The width counts UTF-16 units, not bytes.
    EXPECT_EQ(Line(tracer, [](TraceStream& s) { s << ura::detail::setw(3) << std::u16string(u"\u00e9"); }),
              "  \xc3\xa9");
    // A view carries its length, while the bare pointer is read up to its terminating zero; both
    // end up in the same line.
    EXPECT_EQ(Line(tracer, [](TraceStream& s) { s << std::u16string_view(u"x") << static_cast<const char16_t*>(u"y"); }),
              "xy");
}

TEST(TraceStream, WideFillThatIsNotOneByteWritesNothing) {
    // In a UTF-8 locale this fill character converts to two bytes, which a fill of single bytes
    // cannot repeat. The "a" and "b" around it show that the stream goes on working after the
    // skipped fill.
    std::setlocale(LC_ALL, "C.UTF-8");
    RecordingTracer tracer;
    EXPECT_EQ(Line(tracer, [](TraceStream& s) { s << "a"; s.write_fill(L'\u00e9', 2); s << "b"; }), "ab");
    // The locale belongs to the whole process, so it goes back to the startup value before other
    // tests run.
    std::setlocale(LC_ALL, "C");
}

TEST(TraceStream, GrowsThroughTheTracer) {
    RecordingTracer tracer;
    const std::string chunk(300, 'x');
    // The first 300 characters fit the starting 512 bytes. At 600 the buffer doubles to 1024,
    // which also holds 900, and the fourth chunk makes the second request.
    EXPECT_EQ(Line(tracer, [&](TraceStream& s) { s << chunk << chunk << chunk << chunk; }), chunk + chunk + chunk + chunk);
    EXPECT_EQ(tracer.GrowthRequests(), 2u) << "512 doubles to 1024, then 1200 is needed";
}

TEST(TraceStream, RefusedGrowthDropsTheTextSoFar) {
    RecordingTracer tracer;
    tracer.RefuseGrowth(true);
    const std::string fits(512, 'a');
    // Exactly 512 characters need no enlargement, so no byte is kept back for a terminator.
    EXPECT_EQ(Line(tracer, [&](TraceStream& s) { s << fits; }), fits);
    EXPECT_EQ(tracer.GrowthRequests(), 0u);

    // The "b" would be character 513: its request is refused and the 512 characters before it are
    // lost with the buffer. The "c" then asks again, which makes two requests, and an empty line
    // is still committed.
    EXPECT_EQ(Line(tracer, [&](TraceStream& s) { s << fits << "b" << "c"; }), "")
        << "every later piece is refused too";
    EXPECT_EQ(tracer.GrowthRequests(), 2u);
}

// Grants every enlargement except the first.
class RefuseOnceTracer final : public ura::ITracer {
public:
    // The test keeps this tracer on its stack, so the counts are fixed and reaching zero can never
    // delete it.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRecordBuffer(std::uint32_t, ura::detail::TraceRecord* record, std::uint64_t size) override {
        // A buffer already in the record means the stream wants to enlarge it; the first request
        // of a record comes with none and is granted. Returning before the push_back below keeps
        // the refused size out of the list.
        if (record->buffer && !m_refused) {
            m_refused = true;
            record->buffer = nullptr;  // takes its buffer back
            std::free(m_buffer);
            m_buffer = nullptr;
            return ura::errors::eOutOfMemory;
        }
        sizes.push_back(size);
        // With no buffer held, realloc allocates a new one; otherwise it keeps the text written so
        // far.
        m_buffer = static_cast<char*>(std::realloc(m_buffer, size));
        record->buffer = m_buffer;
        return ura::sOk;
    }
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override {
        line.assign(buffer, length);
        // Committing passes the buffer to the tracer, which frees it and forgets the pointer so
        // that the destructor does not free it again.
        std::free(buffer);
        m_buffer = nullptr;
        return ura::sOk;
    }
    ~RefuseOnceTracer() { std::free(m_buffer); }

    std::vector<std::uint64_t> sizes;
    std::string line;

private:
    bool m_refused = false;
    char* m_buffer = nullptr;
};

// The 500 letters fit in 512 bytes. The next 20 need 520, so the enlargement is refused and both
// pieces are gone. "end" finds no buffer and asks for 3 bytes, which are granted, so it is the
// whole line.
TEST(TraceStream, ALineThatLostItsBeginningStillReceivesItsEnd) {
    RefuseOnceTracer tracer;
    ura::detail::TraceRecord record;
    ASSERT_TRUE(ura::detail::TraceRecord::Begin(&record, &tracer, 300));
    TraceStream stream(&record);
    stream << std::string(500, 'a') << std::string(20, 'b') << "end";
    stream.Commit();
    EXPECT_EQ(tracer.line, "end");
    EXPECT_EQ(tracer.sizes, (std::vector<std::uint64_t>{512, 3})) << "the next piece asks for exactly its size";
}

TEST(TraceStream, DeclinedRecordsFormatAndCommitNothing) {
    RecordingTracer tracer(800);
    int evaluated = 0;
    // Counts its calls, since a piece evaluated for a declined record would leave no trace in the
    // output.
    auto piece = [&] {
        ++evaluated;
        return "x";
    };
    URA_TRACE_TO(&tracer, ura::kTraceDetail, piece());
    URA_TRACE_TO(static_cast<ura::ITracer*>(nullptr), ura::kTraceError, piece());
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(tracer.LineCount(), 0u);

    URA_TRACE_TO(&tracer, ura::kTraceDebug, piece());
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(tracer.LastText(), "x");

    // A stream over a record the tracer declined has nothing to hand back.
    tracer.SetThreshold(0);
    ura::detail::TraceRecord record;
    EXPECT_EQ(ura::detail::TraceRecord::Begin(&record, &tracer, 300), nullptr);
    TraceStream stream(&record);
    stream.Commit();
    // The one line is the "x" from before; the second check shows that no buffer unknown to the
    // tracer was handed to it.
    EXPECT_EQ(tracer.LineCount(), 1u);
    EXPECT_EQ(tracer.ForeignCommits(), 0u);
}

TEST(TraceStream, APieceThatThrowsStillCommitsTheRecord) {
    RecordingTracer tracer;
    auto failing = []() -> const char* { throw std::runtime_error("no text"); };
    // The exception must end inside the macro, or the checks below would not be reached. What was
    // written before the throw is kept.
    URA_TRACE_TO(&tracer, ura::kTraceError, "before " << failing());
    EXPECT_EQ(tracer.OpenRecords(), 0u);
    EXPECT_EQ(tracer.LastText(), "before ");
}

TEST(TraceStream, LinesFromSeveralThreadsStayWhole) {
    RecordingTracer tracer;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&tracer, t] {
            // The 600 letters exceed the starting 512 bytes, so each line also enlarges its buffer
            // while other threads write.
            for (int i = 0; i < 200; ++i) URA_TRACE_TO(&tracer, ura::kTraceInfo, "thread " << t << " line " << i << ' ' << std::string(600, 'a' + t));
        });
    }
    for (auto& thread : threads) thread.join();
    const auto texts = tracer.Texts();
    ASSERT_EQ(texts.size(), 800u);
    for (const auto& text : texts) {
        // Guards the index and the subtraction below, which would wrap for a shorter text.
        ASSERT_GT(text.size(), 600u);
        // "thread " is seven characters long, so index 7 is the thread digit. The digit also fixes
        // the tail: thread 2 must end in 600 times 'c', and a letter from another thread would
        // show. The order of the lines is left open.
        const char t = text[7];
        EXPECT_EQ(text.substr(0, 14), std::string("thread ") + t + " line ");
        EXPECT_EQ(text.substr(text.size() - 600), std::string(600, static_cast<char>('a' + (t - '0'))));
    }
}

TEST(GetTracer, WithoutAnApplicationTracingIsSilent) {
    EXPECT_EQ(GetTracer(), nullptr);
    int evaluated = 0;
    // With no tracer the increment must not run, just as for a declined level.
    URA_TRACE(ura::kTraceError, "x" << ++evaluated);
    URA_TRACE_FAILED_RESULT(GetTracer(), "f()", ura::errors::eUnexpected);
    EXPECT_EQ(evaluated, 0);
}

}  // namespace
