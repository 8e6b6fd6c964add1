// One event's display texts and the details pane: which field names the detection, the object
// and the initiator, how product text is made safe to show, the severities, and the pane's
// selection states. The texts are the English a user reads, from the catalogue the build makes.

#include "gui/reports_manager/event_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>
#include <ctime>
#include <optional>

#include "gui/report_texts/calendar_texts.h"
#include "gui/report_texts/value_texts.h"
#include "text_guard.h"

using qel::gui::DetailedEventInfo;
using qel::gui::EventModel;

namespace {

void AddField(qel::Event& event, std::int32_t name, ura::types::variant_t value) {
    qel::AdditionalField& field = event.additionalFields.emplace_back();
    field.name = name;
    field.data = std::move(value);
}

ura::types::variant_t Text(const char16_t* text) {
    return ura::types::variant_t(ura::types::string16_t(text));
}

QString DetectSourceText(int source) {
    QString text;
    qel::gui::GetLocalizedDetectSource(static_cast<qel::types::DetectSource::Type>(source), text);
    return text;
}

QString FileOperationText(int operation) {
    QString text;
    qel::gui::GetLocalizedFileOperation(static_cast<qel::types::FileModificationType::Type>(operation), text);
    return text;
}

QString InitiatorText(int initiator) {
    QString text;
    qel::gui::GetLocalizedInitiator(static_cast<qel::types::Initiator::Type>(initiator), text);
    return text;
}

// The details' time of an event as the catalogue's pattern writes it.
QString EventTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return QString::fromLatin1(text);
}

using EventBuilder = std::function<qel::Event()>;

}  // namespace

Q_DECLARE_METATYPE(EventBuilder)

class EventModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Before the first text: the date patterns are read once per process.
    void initTestCase() {
        m_texts.emplace(QStringLiteral(VORN_TRANSLATION_EN), vorn::test::TextGuard::Answer::English);
        QVERIFY(m_texts->Ok());
        m_texts->WatchArgumentWarnings();
    }
    void cleanup() {
        const QStringList faults = m_texts->Faults();
        m_texts->Clear();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
    void texts_data();
    void texts();
    void severity_data();
    void severity();
    void rowsFollowTheEventsFields();
    void selection();
    void selectionFollowsTheEvent();
    void shownEventLeavesTheList();
    void paneWithoutSource();

private:
    std::optional<vorn::test::TextGuard> m_texts;
};

void EventModelTest::texts_data() {
    QTest::addColumn<EventBuilder>("build");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("value");
    const QString product = InitiatorText(2);
    QTest::newRow("detection wins over file operation") << EventBuilder([] {
        qel::Event e;
        e.initiator = 2;
        AddField(e, 54, ura::types::variant_t(std::int32_t{1}));
        AddField(e, 11, Text(u"EICAR-Test-File"));
        AddField(e, 20, ura::types::variant_t(std::int32_t{2}));
        return e;
    }) << QStringLiteral("EICAR-Test-File (%1)").arg(DetectSourceText(2))
                                                        << QString() << product;
    QTest::newRow("detection without source names source 0") << EventBuilder([] {
        qel::Event e;
        e.initiator = 2;
        AddField(e, 11, Text(u"Trojan"));
        return e;
    }) << QStringLiteral("Trojan (%1)").arg(DetectSourceText(0))
                                                             << QString() << product;
    QTest::newRow("file operation alone") << EventBuilder([] {
        qel::Event e;
        e.initiator = 2;
        AddField(e, 54, ura::types::variant_t(std::int32_t{1}));
        return e;
    }) << FileOperationText(1) << QString()
                                          << product;
    QTest::newRow("empty file name falls to the module") << EventBuilder([] {
        qel::Event e;
        e.initiator = 2;
        AddField(e, 0, Text(u""));
        AddField(e, 30, Text(u"libmod.so"));
        return e;
    }) << QString() << QStringLiteral("libmod.so") << product;
    QTest::newRow("controls in a file name are shown, not obeyed") << EventBuilder([] {
        qel::Event e;
        e.initiator = 2;
        AddField(e, 0, Text(u"/tmp/a\nb\tc\u202Etxt.exe"));
        return e;
    }) << QString() << QStringLiteral("/tmp/a\\nb\\tc\\u{202E}txt.exe")
                                                                   << product;
    QTest::newRow("user from the initiator record") << EventBuilder([] {
        qel::Event e;
        e.initiator = 1;
        e.initiatorUser = qel::InitiatorUser{1000, ura::types::string16_t(u"alice")};
        AddField(e, 37, Text(u"mallory"));
        AddField(e, 38, ura::types::variant_t(std::int32_t{7}));
        return e;
    }) << QString() << QString() << QStringLiteral("alice (1000)");
    QTest::newRow("user from the access fields") << EventBuilder([] {
        qel::Event e;
        e.initiator = 1;
        AddField(e, 37, Text(u"bob\r"));
        AddField(e, 38, ura::types::variant_t(std::int32_t{42}));
        return e;
    }) << QString() << QString() << QStringLiteral("bob\\r (42)");
    QTest::newRow("scheduler whatever fields it holds") << EventBuilder([] {
        qel::Event e;
        e.initiator = 3;
        e.initiatorUser = qel::InitiatorUser{1000, ura::types::string16_t(u"alice")};
        return e;
    }) << QString() << QString() << InitiatorText(3);
}

// Guards the choice of field behind each column text and the escape of product text.
void EventModelTest::texts() {
    QFETCH(EventBuilder, build);
    QFETCH(QString, details);
    QFETCH(QString, description);
    QFETCH(QString, value);
    EventModel model;
    qel::Event event = build();
    event.id = 5;
    event.eventName = 6;
    DetailedEventInfo info;
    info.details = QStringLiteral("stale");
    info.description = QStringLiteral("stale");
    model.FillDetails(event, info);
    QCOMPARE(info.details, details);
    QCOMPARE(info.description, description);
    QCOMPARE(info.value, value);
    QCOMPARE(
        info.searchString,
        (info.name + QLatin1Char(' ') + value + QLatin1Char(' ') + description + QLatin1Char(' ') + details).toLower());
}

void EventModelTest::severity_data() {
    QTest::addColumn<int>("danger");
    QTest::addColumn<QString>("text");
    QTest::newRow("critical") << 0 << "Critical";
    QTest::newRow("deprecated high") << 1 << "High";
    QTest::newRow("warning") << 2 << "Warning";
    QTest::newRow("deprecated low") << 3 << "Low";
    QTest::newRow("informational") << 4 << "Informational";
    QTest::newRow("error") << 5 << "Error";
    QTest::newRow("beyond the enumeration") << 6 << "Error";
    QTest::newRow("negative") << -1 << "Error";
}

// Guards the severity row of every level, and of values outside the enumeration, in English.
void EventModelTest::severity() {
    QFETCH(int, danger);
    QFETCH(QString, text);
    EventModel model;
    qel::Event event;
    event.eventName = 22;
    event.dangerLevel = danger;
    DetailedEventInfo info;
    model.FillDetails(event, info);
    QCOMPARE(info.dangerLevel, danger);
    QCOMPARE(info.fields.at(2).second, text);
}

// Guards the row order (id, date, severity, then the event's own fields in order) and the
// escape of a field value.
void EventModelTest::rowsFollowTheEventsFields() {
    EventModel model;
    qel::Event event;
    event.id = 77;
    event.eventName = 6;
    event.date = 1700000000;
    AddField(event, 11, Text(u"Trojan\u2066x"));
    AddField(event, 0, Text(u"/a"));
    AddField(event, 20, ura::types::variant_t(std::int32_t{1}));
    DetailedEventInfo info;
    model.FillDetails(event, info);
    QCOMPARE(info.fields.size(), std::size_t(6));
    QCOMPARE(info.fields[0].first, QStringLiteral("Event ID:"));
    QCOMPARE(info.fields[0].second, QStringLiteral("77"));
    QCOMPARE(info.fields[1].second, info.date);
    QVERIFY(!info.date.isEmpty());
    for (const auto& row : info.fields) QVERIFY(!row.second.contains(QChar(0x2066)));
    QVERIFY(info.fields[3].second.contains(QStringLiteral("\\u{2066}")));
}

// Guards the pane's states: a fetched event shows, the same event again changes nothing, -1
// hides but keeps the rows, and a failed fetch hides.
void EventModelTest::selection() {
    EventModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    bool answer = true;
    model.SetEventSource([&](int row, EventModel::EventDescriptionType& out) {
        out.first.id = static_cast<qel::Event::IdType>(100 + row);
        out.first.date = 1700000000;
        out.second.name = QStringLiteral("Threat");
        out.second.fields = {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}};
        return answer;
    });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy titles(&model, &EventModel::titleChanged);
    QSignalSpy info(&model, &EventModel::hasInfoChanged);
    model.setCurrentEventIdx(3);
    // deviation: the row of the event shown is not fetched again and the pane not reset.
    model.setCurrentEventIdx(3);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(titles.count(), 1);
    QCOMPARE(model.title(), QStringLiteral("Threat, %1").arg(EventTime(1700000000)));
    QCOMPARE(info.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(1), EventModel::description).toString(), QStringLiteral("2"));
    QCOMPARE(model.data(model.index(0), EventModel::eventId).toLongLong(), 103LL);

    model.setCurrentEventIdx(-1);
    QVERIFY(!model.hasInfo());
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0), EventModel::eventId).toLongLong(), -1LL);
    QVERIFY(model.title().startsWith(QStringLiteral("Threat, ")));
    // Hidden, the same row is fetched anew.
    model.setCurrentEventIdx(3);
    QCOMPARE(resets.count(), 2);
    QVERIFY(model.hasInfo());

    model.setCurrentEventIdx(4);
    QCOMPARE(resets.count(), 3);
    QVERIFY(model.hasInfo());
    answer = false;
    model.setCurrentEventIdx(5);
    QVERIFY(!model.hasInfo());
    QVERIFY(!model.data(model.index(-1), EventModel::field).isValid());
}

// Guards the selection by event rather than by row: live rows inserted above the selected one
// move the view's current index, and the pane was reset (and its text selection lost) at every
// live event. The index follows; a row that holds another event still refetches.
void EventModelTest::selectionFollowsTheEvent() {
    EventModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows inserted at the top: row r holds the event newest - r.
    qel::Event::IdType newest = 500;
    int fetches = 0;
    model.SetEventSource([&](int row, EventModel::EventDescriptionType& out) {
        ++fetches;
        out.first.id = newest - static_cast<qel::Event::IdType>(row);
        out.first.date = 1700000000 + static_cast<std::int64_t>(out.first.id);
        out.second.name = QStringLiteral("Threat %1").arg(out.first.id);
        out.second.fields = {{QStringLiteral("id"), QString::number(out.first.id)}};
        return true;
    });
    model.setCurrentEventIdx(2);
    QCOMPARE(model.data(model.index(0), EventModel::description).toString(), QStringLiteral("498"));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy titles(&model, &EventModel::titleChanged);
    QSignalSpy info(&model, &EventModel::hasInfoChanged);
    newest = 540;
    model.setCurrentEventIdx(42);
    QCOMPARE(model.currentEventIdx(), 42);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(titles.count(), 0);
    QCOMPARE(info.count(), 0);
    QCOMPARE(model.data(model.index(0), EventModel::description).toString(), QStringLiteral("498"));
    QCOMPARE(model.data(model.index(0), EventModel::eventId).toLongLong(), 498LL);
    QCOMPARE(model.ShownEventId(), std::optional<qel::Event::IdType>(498));

    model.setCurrentEventIdx(0);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.data(model.index(0), EventModel::description).toString(), QStringLiteral("540"));
    QCOMPARE(titles.count(), 1);
    QVERIFY(fetches > 0);
}

// Guards the pane when the list lets the event shown go: the pane keeps the event, no row is
// current, and the view is told; -1 then hides as ever. A deviation: the list keeps a bounded
// window of live rows and lets the oldest go, the shown event's with them.
void EventModelTest::shownEventLeavesTheList() {
    EventModel model;
    model.SetEventSource([&](int row, EventModel::EventDescriptionType& out) {
        out.first.id = static_cast<qel::Event::IdType>(100 + row);
        out.second.name = QStringLiteral("Threat");
        out.second.fields = {{QStringLiteral("a"), QStringLiteral("1")}};
        return true;
    });
    QSignalSpy detached(&model, &EventModel::shownEventDetached);
    model.DetachShownEvent();
    QCOMPARE(detached.count(), 0);
    model.setCurrentEventIdx(7);
    QCOMPARE(model.ShownEventId(), std::optional<qel::Event::IdType>(107));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy info(&model, &EventModel::hasInfoChanged);
    model.DetachShownEvent();
    QCOMPARE(detached.count(), 1);
    QCOMPARE(model.currentEventIdx(), -1);
    QVERIFY(model.hasInfo());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(info.count(), 0);
    QCOMPARE(model.ShownEventId(), std::nullopt);
    model.DetachShownEvent();
    QCOMPARE(detached.count(), 1);
    model.setCurrentEventIdx(-1);
    QVERIFY(!model.hasInfo());
}

// Guards a pane that QML made by itself: without an event source a selection shows nothing.
void EventModelTest::paneWithoutSource() {
    EventModel model;
    model.setCurrentEventIdx(0);
    QVERIFY(!model.hasInfo());
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(EventModelTest)
#include "event_model_test.moc"
