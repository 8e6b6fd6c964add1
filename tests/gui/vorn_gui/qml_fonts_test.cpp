/*
 * Checks which QML font file is chosen for a language code. The data slot pairs codes with
 * expected addresses, and the slot named like it without the suffix runs once per row, comparing
 * the two as QUrl.
 */
#include "gui/vorn_gui/qml_fonts.h"

#include <QtTest>

using qel::gui::FontsUrlForLanguage;

class QmlFontsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The font set follows the language's prefix, case-sensitively, so "JA" keeps the default.
    void fontSetByLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("url");
        QTest::newRow("ja") << "ja"
                            << "qrc:/FontsJA.qml";
        QTest::newRow("ja_JP") << "ja_JP"
                               << "qrc:/FontsJA.qml";
        // Both zh rows expect the same file, so what follows the prefix makes no difference.
        QTest::newRow("zh-hans") << "zh-hans"
                                 << "qrc:/FontsZH.qml";
        QTest::newRow("zh-hant") << "zh-hant"
                                 << "qrc:/FontsZH.qml";
        QTest::newRow("upper-case JA") << "JA"
                                       << "qrc:/Fonts.qml";
        QTest::newRow("de") << "de"
                            << "qrc:/Fonts.qml";
        QTest::newRow("en") << "en"
                            << "qrc:/Fonts.qml";
        // No language at all is no error: it gets the default set, as de and en do.
        QTest::newRow("empty") << ""
                               << "qrc:/Fonts.qml";
    }
    void fontSetByLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, url);
        QCOMPARE(FontsUrlForLanguage(language), QUrl(url));
    }
};

QTEST_GUILESS_MAIN(QmlFontsTest)
#include "qml_fonts_test.moc"
