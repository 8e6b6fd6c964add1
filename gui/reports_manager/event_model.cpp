/*
 * Turns a stored event into display texts and shows one event at a time as label and value rows.
 * FillDetails makes the texts through the helpers above it; the events list calls it for its rows
 * and its search as well. Selecting a row goes through setCurrentEventIdx, which fetches the event
 * and its texts from the installed source into m_currentEvent, and rowCount and data read from
 * there. The index, the held event and m_hasInfo are separate state: the pane can be hidden, or
 * lose its row, while the event is still held.
 */
#include "gui/reports_manager/event_model.h"

#include <QFontMetrics>
#include <QMetaEnum>
#include <algorithm>
#include <ctime>
#include <exception>
#include <string>

#include "gui/report_texts/calendar_texts.h"
#include "gui/report_texts/event_texts.h"
#include "gui/report_texts/value_texts.h"
#include "qel_common/tools/outside_text.h"
#include "qel_common/tools/variant_integer.h"
#include "qel_common/tools/variant_to_string.h"
#include "ura/exceptions/report.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

using Field = types::AdditionalName;

// Made once from the interface translation in use at the first call, and kept.
const std::string& MinutePattern() {
    static const std::string pattern = qtTrId("datetime-format-min").toStdString();
    return pattern;
}

// What a value the service sent but nothing can show stands for.
const QString& CorruptedText() {
    static const QString text = QStringLiteral("<CORRUPTED>");
    return text;
}

// The service's seconds broken down as they are, so a far-future year shows as that year; a
// time whose year the calendar record cannot hold is shown as corrupted.
QString FormatEventTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&time, &local)) return CorruptedText();
    return QString::fromStdString(ura::datetime::FormatTime(local, MinutePattern().c_str()));
}

// A field as text, the way the product writes it; false when absent or without a text form.
bool FieldText(const qel::Event& event, Field::Type name, ura::types::string16_t& text) {
    return event.GetAdditionalData(name, text) == ura::sOk;
}

// Product text shown as it is, with controls and direction marks made visible.
QString OutsideText(const ura::types::string16_t& text) {
    return tools::EscapeOutsideText(QString::fromStdString(ura::text::ConvertUtf16ToUtf8(text)));
}

// Integer kinds as they are, text that reads as a whole number; false for anything else.
bool FieldInteger(const qel::Event& event, Field::Type name, std::int64_t& out) {
    ura::types::variant_t value;
    if (event.GetAdditionalData(name, value) != ura::sOk) return false;
    if (const std::optional<std::int64_t> number = tools::VariantToInt64(value)) {
        out = *number;
        return true;
    }
    // Asked for again as text, so a field holding the text "12" gives 12. Empty text, trailing
    // letters or a number beyond 64 bits clear ok, and out is then 0.
    ura::types::string16_t text;
    if (event.GetAdditionalData(name, text) != ura::sOk) return false;
    bool ok = false;
    out = QString::fromStdString(ura::text::ConvertUtf16ToUtf8(text)).toLongLong(&ok);
    return ok;
}

const char* SeverityId(int dangerLevel) {
    // A lower number is more severe, and a level outside 0 to 4 gets the error text. QT_TRID_NOOP
    // only marks the id for translation; the caller passes it to qtTrId.
    switch (dangerLevel) {
        case 0:
            return QT_TRID_NOOP("reports-Critical");
        case 1:
            return QT_TRID_NOOP("reports-High");
        case 2:
            return QT_TRID_NOOP("reports-Warning");
        case 3:
            return QT_TRID_NOOP("reports-Low");
        case 4:
            return QT_TRID_NOOP("reports-Informational");
        default:
            return QT_TRID_NOOP("reports-Error");
    }
}

// A threat name takes precedence over a file operation; an event with neither has no details.
QString DetailsText(const qel::Event& event) {
    ura::types::string16_t detectName;
    if (FieldText(event, Field::DetectName, detectName)) {
        std::int64_t source = 0;
        // A detection without a readable source is still shown, with source 0.
        if (!FieldInteger(event, Field::DetectSource, source)) source = 0;
        QString sourceText;
        GetLocalizedDetectSource(static_cast<types::DetectSource::Type>(source), sourceText);
        return qtTrId("reports-detect name (source)").arg(OutsideText(detectName), sourceText);
    }
    std::int64_t operation = 0;
    if (!FieldInteger(event, Field::FileModificationType, operation)) return {};
    QString text;
    // A number the enumeration does not name raises here. Caught, it costs only this text; let
    // through, it would end FillDetails and the list would show the fallback record.
    try {
        GetLocalizedFileOperation(static_cast<types::FileModificationType::Type>(operation), text);
    } catch (const std::exception&) {
        return {};
    }
    return text;
}

QString DescriptionText(const qel::Event& event) {
    // The order is the preference: the first field that is present and not empty wins. An event
    // with an empty FileName and the Path "/tmp/a" shows "/tmp/a".
    for (Field::Type name : {Field::FileName, Field::ModuleName, Field::UpdateSource, Field::Path}) {
        ura::types::string16_t text;
        if (FieldText(event, name, text) && !text.empty()) {
            // The escape runs on the bytes, before fromStdString, which would put replacement
            // characters for bytes that are not valid UTF-8.
            const std::string bytes = ura::text::ConvertUtf16ToMultibyteLossy(text.data(), text.size());
            return QString::fromStdString(tools::EscapeOutsideText(bytes));
        }
    }
    return {};
}

QString InitiatorText(const qel::Event& event) {
    // For a user, the resolved user record comes first, then the event's own AccessUserId field;
    // with neither, the general text for the initiator kind is used.
    if (event.initiator == types::Initiator::User) {
        if (event.initiatorUser)
            return qtTrId("reports-Initiator info")
                .arg(OutsideText(event.initiatorUser->userName),
                     QString::number(std::uint32_t(event.initiatorUser->userId)));
        ura::types::variant_t userId;
        if (event.GetAdditionalData(Field::AccessUserId, userId) == ura::sOk) {
            ura::types::string16_t user;
            FieldText(event, Field::AccessUser, user);
            return qtTrId("reports-Initiator info")
                .arg(OutsideText(user), tools::EscapeOutsideText(QString::fromStdString(VariantToString(userId))));
        }
    }
    QString text;
    GetLocalizedInitiator(static_cast<types::Initiator::Type>(event.initiator), text);
    return text;
}

}  // namespace

EventModel::EventModel(QObject* parent) : QAbstractListModel(parent) {
    qRegisterMetaType<DetailedEventInfo>("qel::gui::DetailedEventInfo");
}

EventModel::~EventModel() = default;

void EventModel::FillDetails(const qel::Event& event, DetailedEventInfo& info) const {
    URA_TRACE(ura::kTraceDetail,
              "void qel::gui::EventModel::FillDetails(const qel::Event&, qel::gui::DetailedEventInfo&) " << event.id);
    info.eventId = event.id;
    info.dangerLevel = event.dangerLevel;
    info.date = FormatEventTime(event.date);
    info.name.clear();
    GetLocalizedEventType(static_cast<types::EventName::Type>(event.eventName), info.name);
    info.details = DetailsText(event);
    info.description = DescriptionText(event);
    info.value = InitiatorText(event);
    // EventsListModel lowers the typed text and looks for it here with a plain contains, so both
    // sides must stay lower case. The date, the severity and the field rows take no part in the
    // search.
    info.searchString = (info.name + QLatin1Char(' ') + info.value + QLatin1Char(' ') + info.description +
                         QLatin1Char(' ') + info.details)
                            .toLower();
    // The rows are appended, so a reused record would otherwise keep those of its previous event.
    // Three fixed rows come first: an event with four additional fields gives seven rows.
    info.fields.clear();
    info.fields.emplace_back(qtTrId("reports-Event ID:"), QString::number(event.id));
    info.fields.emplace_back(qtTrId("reports-Date:"), info.date);
    info.fields.emplace_back(qtTrId("reports-Severity:"), qtTrId(SeverityId(event.dangerLevel)));
    for (const AdditionalField& field : event.additionalFields) {
        QString label;
        // Outside the try block on purpose of scope: an unknown field id ends FillDetails, while a
        // value that cannot be shown costs only that value.
        GetLocalizedAdditionalName(static_cast<Field::Type>(field.name), label);
        QString value;
        try {
            GetLocalizedAdditionalValue(static_cast<Field::Type>(field.name), field.data, value);
            value = tools::EscapeOutsideText(value);
        } catch (...) {
            value = CorruptedText();
        }
        info.fields.emplace_back(std::move(label), std::move(value));
    }
}

// Uses neither translations nor the clock, so it works when those are what failed. The field rows
// stay empty, and so does the search string.
DetailedEventInfo EventModel::FallbackDetails(const qel::Event& event) {
    DetailedEventInfo info;
    info.eventId = event.id;
    info.dangerLevel = event.dangerLevel;
    info.name = QString::number(event.eventName);
    return info;
}

int EventModel::rowCount(const QModelIndex& parent) const {
    URA_TRACE(ura::kTraceDetail, "virtual int qel::gui::EventModel::rowCount(const QModelIndex&) const");
    if (parent.isValid()) return 0;
    // Does not look at m_hasInfo: a hidden pane keeps the rows of its last event.
    return static_cast<int>(m_currentEvent.second.fields.size());
}

QVariant EventModel::data(const QModelIndex& index, int role) const {
    URA_TRACE(ura::kTraceDetail, "virtual QVariant qel::gui::EventModel::data(const QModelIndex&, int) const");
    const auto& fields = m_currentEvent.second.fields;
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= fields.size()) {
        URA_TRACE(ura::kTraceError, "Index " << index.row() << " is out of range");
        return {};
    }
    switch (role) {
        case field:
            return fields[static_cast<std::size_t>(index.row())].first;
        case description:
            return fields[static_cast<std::size_t>(index.row())].second;
        case eventId:
            // The rows outlive the selection, so -1 tells a view that they no longer belong to a
            // current row.
            return m_currentEventIdx < 0 ? qlonglong(-1) : qlonglong(m_currentEvent.first.id);
        default:
            URA_TRACE(ura::kTraceError, "Unknown role " << role);
            return {};
    }
}

QHash<int, QByteArray> EventModel::roleNames() const {
    URA_TRACE(ura::kTraceDetail, "virtual QHash<int, QByteArray> qel::gui::EventModel::roleNames() const");
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> built;
        const QMetaEnum roles = QMetaEnum::fromType<OneEventRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) built.insert(roles.value(i), roles.key(i));
        return built;
    }();
    return names;
}

// First checks whether the row holds the event already shown; if not, replaces the held event
// inside a model reset, then updates the title and last the visibility. An exception from the
// source is reported and treated as no event found, which hides the pane.
void EventModel::setCurrentEventIdx(int idx) {
    if (idx != -1 && m_hasInfo) {
        // deviation: a row that holds the event shown already keeps it, rows and all. Rows
        // inserted above the selected one move its index, not the selection, and refetching then
        // reset the pane at every live event.
        EventDescriptionType probe;
        bool found = false;
        try {
            found = m_getEventByIdx && m_getEventByIdx(idx, probe);
        } catch (...) {
            ura::ReportCurrentException(::GetTracer());
        }
        // With event 50 shown from row 0, three live rows inserted above move it to row 3; index 3
        // then finds id 50 again and only the stored index changes.
        if (found && probe.first.id == m_currentEvent.first.id) {
            m_currentEventIdx = idx;
            return;
        }
    }
    // Set before the reset, because views read the rows again when it ends and data() answers the
    // eventId role by this index.
    m_currentEventIdx = idx;
    bool found = false;
    // For -1 the rows and the title are left alone and only m_hasInfo falls. The next selection
    // then skips the check above and fetches afresh, even for the same event.
    if (idx != -1) {
        beginResetModel();
        m_currentEvent = EventDescriptionType();
        try {
            // A pane made by QML alone has no source and shows nothing.
            found = m_getEventByIdx && m_getEventByIdx(idx, m_currentEvent);
        } catch (...) {
            ura::ReportCurrentException(::GetTracer());
            // The source may have filled the pair partly before it threw.
            m_currentEvent = EventDescriptionType();
            found = false;
        }
        endResetModel();
        if (found) {
            QString title;
            // A title that cannot be made, for instance because the date conversion fails, falls
            // back to the event's name, so the fetched event is still shown.
            try {
                title = qtTrId("reports-details title")
                            .arg(FormatEventTime(m_currentEvent.first.date), m_currentEvent.second.name);
            } catch (...) {
                ura::ReportCurrentException(::GetTracer());
                title = m_currentEvent.second.name;
            }
            if (title != m_title) {
                m_title = title;
                Q_EMIT titleChanged(m_title);
            }
        }
    }
    // Announced last, so a view that appears on this signal finds the rows and the title already
    // in place.
    if (m_hasInfo != found) {
        m_hasInfo = found;
        Q_EMIT hasInfoChanged(m_hasInfo);
    }
}

std::optional<Event::IdType> EventModel::ShownEventId() const {
    if (!m_hasInfo || m_currentEventIdx < 0) return std::nullopt;
    return m_currentEvent.first.id;
}

// The list calls this before it removes the row. m_hasInfo stays true, which keeps the pane
// visible, while the index -1 makes ShownEventId answer none, so a second call emits nothing.
// Selecting a row that holds the same event later attaches it again without a reset.
void EventModel::DetachShownEvent() {
    if (!ShownEventId()) return;
    m_currentEventIdx = -1;
    Q_EMIT shownEventDetached();
}

int EventModel::getMaxFieldWidth(const QFont& font) const {
    static int width = -1;
    if (width < 0) {
        const QFontMetrics metrics(font);
        int widest = 0;
        // Measures the whole table of field labels rather than the rows shown, so the width does
        // not depend on the event.
        for (const QString& label : GetLocalizedAdditionalNames())
            widest = std::max(widest, metrics.horizontalAdvance(label));
        // Stored only once the loop is done: if measuring throws, width stays -1 and the next call
        // measures again.
        width = widest;
    }
    return width;
}

}  // namespace qel::gui
