// The confirmation window's proxy of the selected rows: it must follow every change of the
// source's `selected` role, including changes announced for that role alone.

#include "gui/backup_manager/selected_rows_model.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTest>

using qel::gui::SelectedRowsModel;

namespace {

// Items store their selected flag under this number, while roleNames() below ties the number to
// the name "selected".
constexpr int kSelected = Qt::UserRole + 1;

class Source : public QStandardItemModel {
public:
    // Replaces the base model's names, so only these two are published. The plain
    // QStandardItemModel in noSelectedRoleShowsNothing has no "selected" among its names.
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override {
        return {{Qt::DisplayRole, "display"}, {kSelected, "selected"}};
    }
};

// The caller owns the new item until appendRow or insertRow hands it to a model. The flag is set
// before that, so the row arrives with it and no separate data change follows.
QStandardItem* Row(const QString& name, bool selected) {
    auto* item = new QStandardItem(name);
    item->setData(selected, kSelected);
    return item;
}

// Reads through the model's own indexes, so a proxy that maps a row to the wrong source row gives
// wrong names even when its count is right.
QStringList Names(const QAbstractItemModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) names << model.index(row, 0).data().toString();
    return names;
}

}  // namespace

class SelectedRowsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row: which of the rows a..f start selected, one change to the source, the rows
    // the proxy shows after it.
    void followsTheSource_data() {
        QTest::addColumn<QString>("initially");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none selected") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("");
        // The letters are only a set, looked up with contains(): "fbd" marks rows 1, 3 and 5,
        // shown as "b d f".
        QTest::newRow("selected rows in source order")
            << QStringLiteral("fbd") << QStringLiteral("") << QStringLiteral("b d f");
        QTest::newRow("selecting a row shows it")
            << QStringLiteral("b") << QStringLiteral("select c") << QStringLiteral("b c");
        QTest::newRow("unselecting a row hides it")
            << QStringLiteral("bc") << QStringLiteral("unselect b") << QStringLiteral("c");
        QTest::newRow("a selected row removed")
            << QStringLiteral("bc") << QStringLiteral("remove c") << QStringLiteral("b");
        QTest::newRow("a selected row inserted")
            << QStringLiteral("e") << QStringLiteral("insert") << QStringLiteral("new e");
        // clear() resets the model to no rows; the six selected rows then arrive as ordinary
        // insertions.
        QTest::newRow("the source reset with all selected")
            << QStringLiteral("") << QStringLiteral("reset") << QStringLiteral("a b c d e f");
    }
    void followsTheSource() {
        QFETCH(QString, initially);
        QFETCH(QString, change);
        QFETCH(QString, shown);
        Source source;
        for (const QChar name : QStringLiteral("abcdef")) source.appendRow(Row(name, initially.contains(name)));
        SelectedRowsModel proxy;
        // Attached before the source is set, so that the switch to the source is checked as well
        // as the later change.
        const QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&source);

        // Splitting an empty change still gives one word, so words[0] exists and no branch below
        // matches.
        const QStringList words = change.split(QLatin1Char(' '));
        // first() needs a match, so a change may name only a row present in the source: "c" gives
        // row 2.
        auto rowOf = [&](const QString& name) { return source.findItems(name).first()->row(); };
        if (words[0] == QLatin1String("select") || words[0] == QLatin1String("unselect")) {
            // A model that names the role it changed, as the storage model does.
            source.setData(source.index(rowOf(words[1]), 0), words[0] == QLatin1String("select"), kSelected);
        } else if (words[0] == QLatin1String("remove")) {
            source.removeRow(rowOf(words[1]));
        } else if (words[0] == QLatin1String("insert")) {
            // Goes in at row 0, pushing e from row 4 to 5, so rows the proxy already shows must be
            // remapped.
            source.insertRow(0, Row(QStringLiteral("new"), true));
        } else if (words[0] == QLatin1String("reset")) {
            source.clear();
            for (const QChar name : QStringLiteral("abcdef")) source.appendRow(Row(name, true));
        }
        QCOMPARE(Names(proxy).join(QLatin1Char(' ')), shown);
    }

    // A source without the role shows nothing rather than every row.
    void noSelectedRoleShowsNothing() {
        QStandardItemModel source;
        source.appendRow(new QStandardItem(QStringLiteral("a")));
        SelectedRowsModel proxy;
        const QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&source);
        QCOMPARE(proxy.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(SelectedRowsModelTest)
#include "selected_rows_model_test.moc"
