#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTranslator>

#include <memory>

namespace {

class Translation : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "translation_test";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }

    // Loads like the program does: a file named by the language in a folder.
    void Install(const QString& language, const QString& folder) {
        m_translator = std::make_unique<QTranslator>();
        ASSERT_TRUE(m_translator->load(language, folder)) << folder.toStdString();
        ASSERT_TRUE(QCoreApplication::installTranslator(m_translator.get()));
    }
    void TearDown() override {
        if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
    }

    std::unique_ptr<QTranslator> m_translator;
    static QCoreApplication* s_app;
};
QCoreApplication* Translation::s_app = nullptr;

// The catalogue made from the fixture sources shows English, never the raw ids.
TEST_F(Translation, IdsFromSourcesShowTheirEnglish) {
    Install(QStringLiteral("fixture"), QStringLiteral(VORN_FIXTURE_QM_DIR));
    struct Case {
        const char* id;
        const char* english;
    };
    const Case cases[] = {
        {"appInfo-Your device is in danger", "Your device is in danger"},
        {"reports-group-Objects execution restrictions", "Objects execution restrictions"},
        {"reports-Anti-Cryptor", "Anti-Cryptor"},
        {"storage-File size: %1 B", "File size: %1 B"},
        {"support-Two parts", "Two parts"},
        {"popup-Caf\u00e9 \"%1\" & <b>", "Caf\u00e9 \"%1\" & <b>"},
        {"task-name-EdrbPrevention", "EDR Prevention"},
        {"only-in-table", "From the table"},
        {"Plain id", "Plain id"},
    };
    for (const Case& c : cases) EXPECT_EQ(qtTrId(c.id).toStdString(), c.english) << c.id;
    EXPECT_EQ(qtTrId("reports-%n weeks ago", 3).toStdString(), "3 weeks ago");
    EXPECT_EQ(qtTrId("reports-%n weeks ago", 1).toStdString(), "1 weeks ago");
}

// Every id the program uses must be in the staged catalogue with its English.
TEST_F(Translation, StagedCatalogueTranslatesEveryCollectedId) {
    Install(QStringLiteral("en"), QStringLiteral(VORN_PRODUCT_ROOT "/opt/ornaveld/vorn/shared/loc/"));
    EXPECT_EQ(qtTrId("localized-application-name").arg(QStringLiteral("12.3")), QStringLiteral("Ornaveld Vorn 12.3"));

    QFile ts(QStringLiteral(VORN_STAGED_TS));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ts.readAll());
    const QRegularExpression message(QStringLiteral("<message id=\"([^\"]*)\""));
    int count = 0;
    for (auto it = message.globalMatch(text); it.hasNext(); ++count) {
        QString id = it.next().captured(1);
        id.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QByteArray utf8 = id.toUtf8();
        EXPECT_NE(qtTrId(utf8.constData()), id) << utf8.constData();
    }
    EXPECT_GT(count, 0);
}

}  // namespace
