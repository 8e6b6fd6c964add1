/*
 * Checks the text of the links built for the click service and the starting of an outside program
 * with one. Before each test function, and each data row, init writes a small shell script into a
 * new directory. That script runs as a separate process, so the only way back is the file it
 * leaves beside itself, which the test waits for and then reads.
 */
#include "gui/vorn_gui/url_helper.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>

using qel::tools::DoOpenUrlExternally;
using qel::tools::MakeInterceptorLink;

class UrlHelperTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_opener;
    QString m_record;

    // Gives empty bytes when the record cannot be opened, so a comparison with expected text fails
    // rather than stops.
    QByteArray Opened() {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // A stand-in for the desktop's opener: records its argument and whether it saw FONTCONFIG_FILE.
    void init() {
        // Assigning the new directory deletes the one before it, so a record from an earlier test
        // cannot satisfy a later wait.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_opener = m_dir->filePath(QStringLiteral("opener"));
        m_record = m_dir->filePath(QStringLiteral("opened"));
        QFile script(m_opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The record is written under a .part name and then moved, so once "opened" exists it is
        // complete. The +x form tells an unset variable from one set to an empty string.
        script.write("#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/opened\"\n"
                     "{ printf '%s\\n' \"$#\" \"$1\"\n"
                     "  if [ -n \"${FONTCONFIG_FILE+x}\" ]; then echo \"FONTCONFIG_FILE=$FONTCONFIG_FILE\"; "
                     "else echo 'no FONTCONFIG_FILE'; fi\n"
                     "} > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }

    void link_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("linkName");
        QTest::addColumn<QString>("query");
        QTest::newRow("support in German") << "de" << "support" << "hl=de&version=12.3.0&pid=VORN&link=support";
        QTest::newRow("knowledge base") << "en" << "knowledge_base"
                                        << "hl=en&version=12.3.0&pid=VORN&link=knowledge_base";
        // The help link's own query key reaches the service; encoding it lost the page id.
        QTest::newRow("help index keeps its query key")
            << "en"
            << "online_help&helpid=index"
            << "hl=en&version=12.3.0&pid=VORN&link=online_help&helpid=index";
        QTest::newRow("marketing link") << "en"
                                        << "qrb_marketing"
                                        << "hl=en&version=12.3.0&pid=VORN&link=qrb_marketing";
        // The language is no constant of ours: it is encoded, and its placeholders are not
        // substituted again.
        QTest::newRow("language encoded, placeholders left alone")
            << "%4&x y"
            << "support"
            << "hl=%254%26x%20y&version=12.3.0&pid=VORN&link=support";
    }
    // In the last row "%" becomes %25, "&" becomes %26 and the space %20, so "%4&x y" arrives as
    // "%254%26x%20y".
    void link() {
        QFETCH(QString, language);
        QFETCH(QString, linkName);
        QFETCH(QString, query);
        const QString address = MakeInterceptorLink(language.toStdString(), linkName);
        QCOMPARE(address, QStringLiteral("https://click.ornaveld.com/?") + query);
        QVERIFY(QUrl(address, QUrl::StrictMode).isValid());
    }

    // The opener runs without FONTCONFIG_FILE while this process keeps it.
    void openerGetsNoFontconfigFile() {
        QVERIFY(::setenv("FONTCONFIG_FILE", "/etc/fonts/custom.conf", 1) == 0);
        const QString address = MakeInterceptorLink("en", QStringLiteral("support"));
        QVERIFY(DoOpenUrlExternally(address, m_opener));
        // The script may still be running when the call returns, hence the wait for its file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 10000);
        // The leading 1 is the script's argument count: the address arrives whole, its "&" signs
        // not split by a shell.
        QCOMPARE(Opened(), QByteArray("1\n") + address.toUtf8() + "\nno FONTCONFIG_FILE\n");
        QCOMPARE(QByteArray(std::getenv("FONTCONFIG_FILE")), QByteArray("/etc/fonts/custom.conf"));
        ::unsetenv("FONTCONFIG_FILE");
    }

    void invalidAddressIsNotOpened() {
        QVERIFY(!DoOpenUrlExternally(QStringLiteral("https://exa mple.com/%zz"), m_opener));
        // Here the address is well formed and the opener does not exist, so false also reports a
        // failed start.
        QVERIFY(!DoOpenUrlExternally(QStringLiteral("https://example.com/"), m_dir->filePath(QStringLiteral("none"))));
    }
};

QTEST_GUILESS_MAIN(UrlHelperTest)
#include "url_helper_test.moc"
