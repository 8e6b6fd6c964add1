// The report texts through the English catalogue the build makes from the sources: every id
// they use must be collected, so no raw id ever reaches the screen. The guard of the page tests
// watches every lookup.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "gui/report_texts/calendar_texts.h"
#include "gui/report_texts/event_texts.h"
#include "gui/report_texts/value_texts.h"
#include "text_guard.h"

namespace {

using namespace qel::gui;
namespace types = qel::types;
using ura::types::variant_t;

// One QCoreApplication serves all tests of the suite, while each test gets a guard of its own. The
// guard answers lookups from the English catalogue and gathers faults, which TearDown turns into
// failures, so a test can fail although its own checks pass. The guard is gone before
// TearDownTestSuite deletes the application.
class Catalogue : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // all three are static; locals would dangle once this function returned.
        static int argc = 1;
        static char name[] = "report_texts_catalogue_test";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override {
        // The optional is filled before the check below, because TearDown runs even when that
        // ASSERT stops the test, and it dereferences m_texts.
        m_texts.emplace(QStringLiteral(VORN_TRANSLATION_EN), vorn::test::TextGuard::Answer::English);
        ASSERT_TRUE(m_texts->Ok());
        m_texts->WatchArgumentWarnings();
    }
    void TearDown() override {
        // Faults are read before reset() destroys the guard that holds them. EXPECT, unlike
        // ASSERT, does not leave the function, so the reset still happens after a fault.
        EXPECT_TRUE(m_texts->Faults().isEmpty()) << m_texts->Faults().join(QLatin1Char('\n')).toStdString();
        m_texts.reset();
    }

    std::optional<vorn::test::TextGuard> m_texts;
    static QCoreApplication* s_app;
};
QCoreApplication* Catalogue::s_app = nullptr;

TEST_F(Catalogue, SamplesShowTheirEnglish) {
    const struct {
        const char* name;
        void (*call)(QString&);
        const char* english;
    } cases[] = {
        {"weekday", [](QString& t) { GetLocalizedWeekday(1, t); }, "Monday"},
        {"task with its own id", [](QString& t) { GetLocalizedTaskName(30, t); }, "MOVA EDR Prevention"},
        {"lower-case text", [](QString& t) { GetLocalizedDetectSource(types::DetectSource::Local, t); },
         "local database"},
        {"hyphen in the text", [](QString& t) { GetLocalizedTaskName(26, t); }, "Web-Control"},
        {"title", [](QString& t) { GetLocalizedEventType(types::EventName::QrbServiceUnavailable, t); },
         "QRB/PQRB is unavailable"},
        {"label", [](QString& t) { GetLocalizedAdditionalName(types::AdditionalName::TaskState, t); },
         "Current task state:"},
        {"value",
         [](QString& t) { GetLocalizedTaskFailedReason(types::TaskFailedReason::NetworkServicesNotAvailable, t); },
         "Network services (SMB, NFS) not available"},
        {"processing error", [](QString& t) { GetLocalizedObjectProcessError(ura::types::string16_t(u"reponly"), t); },
         "Report only"},
    };
    for (const auto& c : cases) {
        QString text;
        c.call(text);
        EXPECT_EQ(text.toStdString(), c.english) << c.name;
    }
}

// Walks every code of every table: every event type, field label and value, initiator,
// source and calendar name; the guard names each id the catalogue cannot answer.
TEST_F(Catalogue, NoRawIdsAnywhere) {
    // One range is run through six tables, so some are asked for numbers they have no use for,
    // such as weekday 33. No call here is in a try: a throw for any of these numbers fails the
    // test.
    for (int value = 0; value <= 33; ++value) {
        QString text;
        GetLocalizedWeekday(value, text);
        GetLocalizedMonth(value, text);
        GetLocalizedTaskName(static_cast<qel::core::TaskId>(value), text);
        GetLocalizedDetectSource(static_cast<types::DetectSource::Type>(value), text);
        GetLocalizedInitiator(static_cast<types::Initiator::Type>(value), text);
        GetLocalizedAgreementAcceptance(static_cast<types::AgreementAcceptance::Type>(value), text);
    }
    // Gaps in the enumeration throw std::runtime_error and are skipped. The title is not compared
    // here; a missing id shows up through the guard in TearDown.
    for (int value = 0; value <= 267; ++value) {
        QString text;
        try {
            GetLocalizedEventType(static_cast<types::EventName::Type>(value), text);
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_FALSE(GetLocalizedAdditionalNames().isEmpty());
    // Every enumeration-valued field over the numbers its tables use.
    for (int field = 0; field <= 189; ++field) {
        // 190 fields times 23 values make 4370 calls. A number without a name may throw
        // std::runtime_error, but std::invalid_argument is not caught, so every field must be able
        // to show an unsigned 32-bit number.
        for (std::uint32_t value = 0; value <= 22; ++value) {
            QString text;
            try {
                GetLocalizedAdditionalValue(static_cast<types::AdditionalName::Type>(field), variant_t(value), text);
            } catch (const std::runtime_error&) {
            }
        }
    }
    const char16_t* const errors[] = {
        u"timeout",
        u"Encrypted object",
        u"Password protected object",
        u"none",
        u"noncurable",
        u"locked",
        u"reponly",
        u"no permission",
        u"cancelled",
        u"write protect",
        u"task stopped",
        u"postponed",
        u"nonoverwritable",
        u"copy failed",
        u"write error",
        u"out of space",
        u"read error",
        u"device not ready",
        u"object not found",
        u"write not supported",
        u"cannot backup",
        u"system critical object",
        u"already processed",
        u"exception",
        u"stack overflow",
        u"scan error",
        u"engine unavailable",
        u"unexpected",
    };
    // The spellings must match the table exactly. A misspelt one would be shown as sent, and as
    // this loop compares no result, nothing in it would notice that the error was not covered.
    for (const char16_t* error : errors) {
        QString text;
        GetLocalizedObjectProcessError(ura::types::string16_t(error), text);
    }
}

// Without a catalogue the ids stand.
TEST(NoCatalogue, IdsStand) {
    // The plain TEST runs without the fixture, so no guard answers here and the id itself comes
    // back.
    QString text;
    GetLocalizedWeekday(1, text);
    EXPECT_EQ(text, QStringLiteral("reports-Monday"));
    GetLocalizedTaskName(32, text);
    EXPECT_EQ(text, QStringLiteral("task-name-EdrbPrevention"));
}

}  // namespace
