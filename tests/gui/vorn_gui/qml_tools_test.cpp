/*
 * Checks three helpers: shortening a path for display, taking the file name off a path, and
 * building a table of role names from an enumeration. The two path helpers are driven by data
 * rows, each compared with an exact result, while the role table is compared as a whole. Paths to
 * be shortened travel as bytes, since some rows hold control characters or invalid UTF-8 that a
 * conversion to QString could change.
 */
#include "gui/vorn_gui/qml_tools.h"

#include <QtTest>

#include <clocale>
#include <string>

// Role tables are built from an enumeration of this meta-object.
class RoleSource : public QObject {
    Q_OBJECT

public:
    // b and c share 258, so a table keyed by value has room for just one of them.
    enum Roles { a = 257, b = 258, c = 258 };
    // Puts the names into the static meta-object, where the enumeration can be looked up by the
    // text "Roles".
    Q_ENUM(Roles)
};

class QmlToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The C locale belongs to the whole process. Set before the first row, it makes the C library
    // read multibyte text as UTF-8 whatever the environment asks for.
    void initTestCase() { std::setlocale(LC_ALL, "C.UTF-8"); }

    void makeShortPath_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray report("/home/user/documents/report.txt");  // 31 bytes
        QTest::newRow("fits with room") << report << 40 << report;
        QTest::newRow("fits exactly") << report << 31 << report;
        // Without the three dots this result has 27 bytes, which fits 30 but not the 25 of the
        // next row, so there the documents folder goes as well.
        QTest::newRow("one folder removed") << report << 30 << QByteArray("/home/.../documents/report.txt");
        QTest::newRow("two folders removed") << report << 25 << QByteArray("/home/.../report.txt");
        // The "..." is not counted against the limit: 15 bytes for a limit of 12.
        QTest::newRow("all folders removed") << report << 12 << QByteArray("/.../report.txt");
        // Cutting into the name does count the dots: "/..." takes 4 bytes and the last 16 of the
        // name fill the limit of 20.
        QTest::newRow("tail of the file name") << QByteArray("/a/verylongfilename_of_document.txt") << 20
                                               << QByteArray("/..._of_document.txt");
        // The path has 8 bytes, but 9 once the tab is written as a backslash and a t. A limit of 9
        // therefore keeps it whole, and 8 in the next row shortens it.
        QTest::newRow("escaped tab fits") << QByteArray("/tmp/a\tb") << 9 << QByteArray("/tmp/a\\tb");
        QTest::newRow("escape counts against the limit") << QByteArray("/tmp/a\tb") << 8 << QByteArray("/.../a\\tb");
        QTest::newRow("every escaped control character")
            << QByteArray("\a\b\t\n\v\f\r") << 100 << QByteArray("\\a\\b\\t\\n\\v\\f\\r");
        QTest::newRow("other control characters are kept") << QByteArray("x\x01y\x1b") << 100 << QByteArray("x\x01y\x1b");
        // The result may be longer than both the limit and the input: 17 bytes become 21 here.
        QTest::newRow("no folder at all") << QByteArray("plainfilename.txt") << 5 << QByteArray(".../plainfilename.txt");
        // The name cannot be cut to the limit: the path comes back as it was, not escaped.
        QTest::newRow("name shorter than the limit allows") << QByteArray("longdirectoryname/b") << 10
                                                           << QByteArray("longdirectoryname/b");
        QTest::newRow("limit below four") << QByteArray("/abc/defgh") << 3 << QByteArray("/abc/defgh");
        QTest::newRow("failure returns unescaped") << QByteArray("longdirectory\tname/b") << 10
                                                   << QByteArray("longdirectory\tname/b");
        QTest::newRow("empty segments are kept") << QByteArray("/a//bbbbbbbbbb/c") << 12 << QByteArray("/a/.../c");
        QTest::newRow("invalid UTF-8 becomes ?") << QByteArray("/tmp/\xff.txt") << 100 << QByteArray("/tmp/?.txt");
    }
    void makeShortPath() {
        QFETCH(QByteArray, path);
        QFETCH(int, maxLength);
        QFETCH(QByteArray, expected);
        const std::string result = qel::tools::MakeShortPath(path.toStdString(), static_cast<std::size_t>(maxLength));
        QCOMPARE(QByteArray::fromStdString(result), expected);
    }

    void getFileName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("absolute") << QStringLiteral("/var/log/a.txt") << QStringLiteral("a.txt");
        QTest::newRow("bare name") << QStringLiteral("a.txt") << QStringLiteral("a.txt");
        // Nothing follows the last slash, so the name is empty. QString compares null and empty as
        // equal, so this row and the next do not tell which of the two comes back.
        QTest::newRow("trailing slash") << QStringLiteral("/var/log/") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void getFileName() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(qel::tools::GetFileName(path), name);
    }

    // A later key with an existing value replaces the earlier name; unknown enumerations give nothing.
    void getRoleNames() {
        const QHash<int, QByteArray> roles = qel::tools::GetRoleNames("Roles", RoleSource::staticMetaObject);
        QCOMPARE(roles, (QHash<int, QByteArray>{{257, "a"}, {258, "c"}}));
        QVERIFY(qel::tools::GetRoleNames("Unknown", RoleSource::staticMetaObject).isEmpty());
    }
};

QTEST_GUILESS_MAIN(QmlToolsTest)
#include "qml_tools_test.moc"
