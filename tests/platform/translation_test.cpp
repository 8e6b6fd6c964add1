/*
 * Checks English texts from three sides: what Qt's id lookup returns with a catalogue loaded, what
 * the catalogue builder refuses to build, and what TextGuard answers and records as faults. The
 * catalogue tests load a file through Install, and TearDown takes it off again; the guard tests
 * construct a TextGuard on a .qm file, look texts up and then compare its fault list. The builder
 * runs as a process of its own on files in a temporary folder. One application object, made before
 * the first test, serves the whole suite.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTranslator>
#include <functional>
#include <memory>

#include "text_guard.h"

namespace {

class Translation : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QCoreApplication keeps a reference to argc and uses argv for as long as
        // it lives, which is beyond the end of this function.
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
        // Qt adds the .qm suffix itself, so "fixture" finds fixture.qm in the folder.
        ASSERT_TRUE(m_translator->load(language, folder)) << folder.toStdString();
        ASSERT_TRUE(QCoreApplication::installTranslator(m_translator.get()));
    }
    void TearDown() override {
        // The pointer is empty in tests that never call Install, such as those that use a
        // TextGuard. Taking the translator off here keeps one test's catalogue out of the next.
        if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
    }

    // Owned here: installing a translator does not hand it over to the application.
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
    // The cases cover the ways an id gets its English. A prefix is dropped, also one of two parts
    // as in "reports-group-", yet the hyphen in "Anti-Cryptor" stays. "Plain id" has no prefix and
    // is shown whole, and "task-name-EdrbPrevention" has English that cannot be derived from its
    // id.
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
    // The lookup returns the id itself when the catalogue has no entry, so a missing text shows up
    // here as the raw id.
    for (const Case& c : cases) EXPECT_EQ(qtTrId(c.id).toStdString(), c.english) << c.id;
    // The count both picks the form and replaces %n: 3 takes the plural, 1 the singular.
    EXPECT_EQ(qtTrId("reports-%n weeks ago", 3).toStdString(), "3 weeks ago");
    EXPECT_EQ(qtTrId("reports-%n weeks ago", 1).toStdString(), "1 week ago");
}

// The builder refuses a text that is counted but has one English form: it would read
// "1 objects", or show its id for every count but 1; and an id whose English by rule reads as
// no English ("description-less-than-a-minute-ago").
TEST_F(Translation, BuilderRefusesTextsThatWouldReadWrong) {
    // Each case gives the content of a source file and of the table, whose lines are an id, a tab
    // and the English. Either may be empty, so the fault can come from a lookup, from the table,
    // or from the two together.
    const struct {
        const char* name;
        const char* source;
        const char* table;
        const char* message;
    } cases[] = {
        {"counted in a source, one form in the table", "qtTrId(\"popup-n objects\", count);\n",
         "popup-n objects\tObjects\n", "\"popup-n objects\" is looked up with a count"},
        {"counted in a source, English by rule", "qsTrId(\"popup-%n objects\", count)\n", "",
         "\"popup-%n objects\" is looked up with a count"},
        {"a count in a table text of one form", "", "popup-n objects\t%n objects\n",
         "\"popup-n objects\" has a count but no singular and plural English"},
        {"an id whose English by rule is words joined by hyphens",
         "qsTrId(\"task-description-less-than-a-minute-ago\")\n", "",
         "\"task-description-less-than-a-minute-ago\" is not \"<prefix>-<English text>\""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const auto write = [&](const QString& name, const char* text) {
            // The file is closed when the helper returns, so its text is on disk before the
            // builder starts to read it.
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write(QStringLiteral("page.qml"), c.source);
        write(QStringLiteral("texts.tsv"), c.table);
        // The list of sources holds one path per line; here it names just the page written above.
        write(QStringLiteral("sources.txt"), dir.filePath(QStringLiteral("page.qml")).toUtf8() + "\n");
        QProcess builder;
        builder.start(QStringLiteral(VORN_TRID_TS),
                      {dir.filePath(QStringLiteral("texts.tsv")), dir.filePath(QStringLiteral("sources.txt")),
                       dir.filePath(QStringLiteral("out.ts"))});
        // Waits up to a minute; without this the exit code and the error text would be read before
        // the builder is done.
        ASSERT_TRUE(builder.waitForFinished(60000)) << c.name;
        EXPECT_EQ(builder.exitCode(), 1) << c.name;
        EXPECT_TRUE(builder.readAllStandardError().contains(c.message)) << c.name;
        // A refused build must leave no output file that a later step could take for a finished
        // catalogue.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.ts")))) << c.name;
    }
}

// What the guard of the page tests counts as a fault: a lookup the catalogue cannot answer, a
// counted lookup of a text without two forms, values that the English has no place for.
TEST_F(Translation, GuardRecordsWhatTheCatalogueCannotShow) {
    const QString catalogue = QStringLiteral(VORN_FIXTURE_QM_DIR "/fixture.qm");
    // The lookups are kept as functions because they have to run after the case's guard is in
    // place; a plain value in the table would be looked up before. The expected faults are the
    // full list, and an empty one means none. For counts, 0 is a real count and needs both forms,
    // while -1 is Qt's value for no count and needs neither.
    const struct {
        const char* name;
        std::function<QString()> lookup;
        QStringList faults;
    } cases[] = {
        {"id with English", [] { return qtTrId("appInfo-Your device is in danger"); }, {}},
        {"id without English",
         [] { return qtTrId("popup-Never collected"); },
         {QStringLiteral("text id without English: \"popup-Never collected\"")}},
        {"counted id with both forms", [] { return qtTrId("reports-%n weeks ago", 1); }, {}},
        {"counted lookup of a text of one form",
         [] { return qtTrId("popup-Counted without forms", 2); },
         {QStringLiteral("counted text id without singular and plural English: \"popup-Counted without forms\"")}},
        {"count of 0 alike",
         [] { return qtTrId("popup-Counted without forms", 0); },
         {QStringLiteral("counted text id without singular and plural English: \"popup-Counted without forms\"")}},
        {"no count", [] { return qtTrId("popup-Counted without forms", -1); }, {}},
        {"values with places in the English",
         [] { return qtTrId("popup-Two values filled").arg(QStringLiteral("a"), QStringLiteral("b")); },
         {}},
        {"two values without places",
         [] { return qtTrId("popup-Two values").arg(QStringLiteral("a"), QStringLiteral("b")); },
         {QStringLiteral("text id \"popup-Two values\" takes 2 value(s), its English \"Two values\" has no place "
                         "for them")}},
        {"one value without a place",
         [] { return qtTrId("popup-Two values").arg(QStringLiteral("a")); },
         {QStringLiteral("text id \"popup-Two values\" takes 1 value(s), its English \"Two values\" has no place "
                         "for them")}},
        {"a text that is no id",
         [] { return QStringLiteral("plain").arg(QStringLiteral("a")); },
         {QStringLiteral("QString::arg: Argument missing: plain, a")}},
        {"Qt's own texts are not ids", [] { return QCoreApplication::translate("QShortcut", "Ctrl"); }, {}},
    };
    for (const auto& c : cases) {
        // A new guard for each case, so its list starts empty and holds the faults of this lookup
        // only.
        vorn::test::TextGuard guard(catalogue);
        ASSERT_TRUE(guard.Ok());
        // Needed for the text that is no id: it never passes through a lookup, so Qt's own warning
        // about the missing argument is the only trace of it.
        guard.WatchArgumentWarnings();
        // The text itself does not matter here; the lookup and the filling in of values are run
        // for the faults they leave.
        c.lookup();
        EXPECT_EQ(guard.Faults(), c.faults) << c.name;
    }
}

// The page tests compare ids: the guard answers nothing unless asked for English.
TEST_F(Translation, GuardAnswersEnglishOnlyWhenAsked) {
    const QString catalogue = QStringLiteral(VORN_FIXTURE_QM_DIR "/fixture.qm");
    {
        // Made without an answer mode, this guard lets the lookup return the id, although the
        // catalogue has English for it. It ends with the block, so the second guard does not work
        // on top of it.
        vorn::test::TextGuard guard(catalogue);
        EXPECT_EQ(qtTrId("task-name-EdrbPrevention"), QStringLiteral("task-name-EdrbPrevention"));
    }
    vorn::test::TextGuard guard(catalogue, vorn::test::TextGuard::Answer::English);
    EXPECT_EQ(qtTrId("task-name-EdrbPrevention"), QStringLiteral("EDR Prevention"));
    EXPECT_EQ(qtTrId("reports-%n weeks ago", 1), QStringLiteral("1 week ago"));
    EXPECT_EQ(qtTrId("reports-%n weeks ago", 2), QStringLiteral("2 weeks ago"));
    EXPECT_TRUE(guard.Faults().isEmpty()) << guard.Faults().join('\n').toStdString();
}

// Every id the program uses must be in the staged catalogue with its English.
TEST_F(Translation, StagedCatalogueTranslatesEveryCollectedId) {
    Install(QStringLiteral("en"), QStringLiteral(VORN_PRODUCT_ROOT "/opt/ornaveld/vorn/shared/loc/"));
    // The English has a place for the version, so the name is checked after filling it in.
    EXPECT_EQ(qtTrId("localized-application-name").arg(QStringLiteral("12.3")), QStringLiteral("Ornaveld Vorn 12.3"));

    QFile ts(QStringLiteral(VORN_STAGED_TS));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ts.readAll());
    // The id ends at the next quote. That is enough because a quote inside an id is written as
    // &quot; in the file.
    const QRegularExpression message(QStringLiteral("<message id=\"([^\"]*)\""));
    int count = 0;
    for (auto it = message.globalMatch(text); it.hasNext(); ++count) {
        QString id = it.next().captured(1);
        // Undoes the XML escapes, with &amp; last. An id that contains the text &lt; is stored as
        // &amp;lt; and must become &lt; again; with &amp; replaced first, the later step would
        // turn it into a bare <.
        id.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // Kept in a variable because the lookup takes a plain pointer to the bytes, which have to
        // stay alive during the calls.
        const QByteArray utf8 = id.toUtf8();
        // A lookup that finds nothing returns the id, so getting the id back counts as missing. An
        // entry whose English is the same as its id would fail here too.
        EXPECT_NE(qtTrId(utf8.constData()), id) << utf8.constData();
    }
    // Without a match the loop would not run and the test would pass having checked nothing.
    EXPECT_GT(count, 0);
}

// A label the program writes straight before its value ends in a space: "Path: /home/...",
// never "Path:/home/...".
TEST_F(Translation, LabelsBeforeTheirValuesEndInASpace) {
    vorn::test::TextGuard guard(QStringLiteral(VORN_PRODUCT_ROOT "/opt/ornaveld/vorn/shared/loc/en.qm"),
                                vorn::test::TextGuard::Answer::English);
    ASSERT_TRUE(guard.Ok());
    // Some of these ids end in a space and some do not. The English has to end in one either way,
    // so it cannot simply be taken from the id.
    const char* const labels[] = {
        "storage-Path:",
        "storage-Date added:",
        "storage-Will be removed on: ",
        "storage-Total number of objects in Storage: ",
        "tasklist-objects scanned: ",
        "tasklist-threats detected: ",
    };
    for (const char* id : labels) {
        const QString english = qtTrId(id);
        // Exactly one space: "Path: " passes, while "Path:" and "Path:" with two spaces both fail.
        EXPECT_TRUE(english.endsWith(QLatin1Char(' ')) && !english.endsWith(QLatin1String("  ")))
            << id << ": \"" << english.toStdString() << "\"";
    }
    // An id that the catalogue lacks is recorded as a fault, so this tells a missing entry apart
    // from a label with a wrong ending.
    EXPECT_TRUE(guard.Faults().isEmpty()) << guard.Faults().join('\n').toStdString();
}

// Every text the program looks up with a count, in English: a user reads "1 warning" and
// "Restore 1 object from Storage?", never "1 warnings". Ids named through a variable are only
// seen at run time, so they are listed here.
TEST_F(Translation, CountedTextsReadInEnglish) {
    vorn::test::TextGuard guard(QStringLiteral(VORN_PRODUCT_ROOT "/opt/ornaveld/vorn/shared/loc/en.qm"),
                                vorn::test::TextGuard::Answer::English);
    ASSERT_TRUE(guard.Ok());
    // The English is often not the id with a number put in: "n" may stand for the count, the count
    // may come last, or the id may not mention it at all. That is why both forms are written out
    // in full.
    const struct {
        const char* id;
        const char* one;
        const char* two;
    } cases[] = {
        {"appInfo-n recommendations", "1 recommendation", "2 recommendations"},
        {"appInfo-n warnings", "1 warning", "2 warnings"},
        {"appInfo-n threats", "1 threat", "2 threats"},
        {"storage-confirm remove question n", "Remove 1 object from Storage?", "Remove 2 objects from Storage?"},
        {"storage-confirm restore question n", "Restore 1 object from Storage?", "Restore 2 objects from Storage?"},
        {"popup-n threats found", "Threats found: 1", "Threats found: 2"},
        {"task-description-minutes-ago", "1 min ago", "2 min ago"},
        {"task-description-hours-ago", "1 h ago", "2 h ago"},
        {"task-description-days-ago", "1 day ago", "2 days ago"},
        {"reports-n weeks ago", "1 week ago", "2 weeks ago"},
        {"reports-n years ago", "1 year ago", "2 years ago"},
    };
    for (const auto& c : cases) {
        // 1 and 2 are enough to reach both English forms, as every count other than 1 takes the
        // plural.
        EXPECT_EQ(qtTrId(c.id, 1).toStdString(), c.one) << c.id;
        EXPECT_EQ(qtTrId(c.id, 2).toStdString(), c.two) << c.id;
    }
    // A counted text without two forms is a fault even if it reads well. "Threats found: 1" and
    // "Threats found: 2" share their words, yet that entry needs a singular and a plural too.
    EXPECT_TRUE(guard.Faults().isEmpty()) << guard.Faults().join('\n').toStdString();
}

}  // namespace
