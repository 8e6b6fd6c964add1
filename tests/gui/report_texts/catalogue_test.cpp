// The report texts through the English catalogue the build makes from the sources: every id
// they use must be collected, so no raw id ever reaches the screen.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>
#include <memory>
#include <stdexcept>
#include <string>

#include "gui/report_texts/calendar_texts.h"
#include "gui/report_texts/event_texts.h"
#include "gui/report_texts/value_texts.h"

namespace {

using namespace qel::gui;
namespace types = qel::types;
using ura::types::variant_t;

class Catalogue : public testing::Test {
protected:
    static void SetUpTestSuite() {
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
        ASSERT_TRUE(m_translator.load(QStringLiteral(VORN_TRANSLATION_EN)));
        ASSERT_TRUE(QCoreApplication::installTranslator(&m_translator));
    }
    void TearDown() override { QCoreApplication::removeTranslator(&m_translator); }

    // A text still carrying an id's prefix was not in the catalogue.
    static void ExpectEnglish(const QString& text, const std::string& where) {
        EXPECT_FALSE(text.startsWith(QLatin1String("reports-")) || text.startsWith(QLatin1String("task-name-")))
            << where << ": " << text.toStdString();
    }

    QTranslator m_translator;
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

// Walks every code of every table; a text left as an id means the scanner missed it.
TEST_F(Catalogue, NoRawIdsAnywhere) {
    for (int value = 0; value <= 33; ++value) {
        QString text;
        GetLocalizedWeekday(value, text);
        GetLocalizedMonth(value, text);
        GetLocalizedTaskName(static_cast<qel::core::TaskId>(value), text);
        ExpectEnglish(text, "calendar or task " + std::to_string(value));
        GetLocalizedDetectSource(static_cast<types::DetectSource::Type>(value), text);
        ExpectEnglish(text, "source " + std::to_string(value));
        GetLocalizedInitiator(static_cast<types::Initiator::Type>(value), text);
        ExpectEnglish(text, "initiator " + std::to_string(value));
        GetLocalizedAgreementAcceptance(static_cast<types::AgreementAcceptance::Type>(value), text);
        ExpectEnglish(text, "acceptance " + std::to_string(value));
    }
    for (int value = 0; value <= 267; ++value) {
        QString text;
        try {
            GetLocalizedEventType(static_cast<types::EventName::Type>(value), text);
        } catch (const std::runtime_error&) {
        }
        ExpectEnglish(text, "event " + std::to_string(value));
    }
    QStringList labels = GetLocalizedAdditionalNames();
    for (const QString& label : labels) ExpectEnglish(label, "label");
    // Every enumeration-valued field over the numbers its tables use.
    for (int field = 0; field <= 189; ++field) {
        for (std::uint32_t value = 0; value <= 22; ++value) {
            QString text;
            try {
                GetLocalizedAdditionalValue(static_cast<types::AdditionalName::Type>(field), variant_t(value), text);
            } catch (const std::runtime_error&) {
            }
            ExpectEnglish(text, "field " + std::to_string(field) + " value " + std::to_string(value));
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
    for (const char16_t* error : errors) {
        QString text;
        GetLocalizedObjectProcessError(ura::types::string16_t(error), text);
        ExpectEnglish(text, "processing error " + QString::fromUtf16(error).toStdString());
    }
}

// Without a catalogue the ids stand.
TEST(NoCatalogue, IdsStand) {
    QString text;
    GetLocalizedWeekday(1, text);
    EXPECT_EQ(text, QStringLiteral("reports-Monday"));
    GetLocalizedTaskName(32, text);
    EXPECT_EQ(text, QStringLiteral("task-name-EdrbPrevention"));
}

}  // namespace
