// The pop-up queue as the window sees it, for the fake-context runner: the model's properties,
// roles, enumerations and slots, with events queued by the tests. It is C++ because the model's
// slots begin with a capital letter, which a QML document cannot declare.

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml>

namespace qel::gui::test {

// Keeps a queue of events and shows one at a time: its title, kind, tab and link as properties,
// its rows as the list's items. addEvents only sets events aside; tick moves them into the queue.
// SetCurrentEventInfo copies an event into the properties, while the rows are looked up in the
// queue on each read, so both depend on the current index. The slots count their calls, and two of
// them also empty the queue or take the current event out of it.
class FakePopupEventsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(PopupEventType popupEventType MEMBER m_type NOTIFY popupEventTypeChanged)
    Q_PROPERTY(QString popupEventName MEMBER m_name NOTIFY popupEventNameChanged)
    Q_PROPERTY(int totalNumberOfEvents MEMBER m_total NOTIFY totalNumberOfEventsChanged)
    Q_PROPERTY(uint tabId MEMBER m_tabId NOTIFY tabIdChanged)
    Q_PROPERTY(QString link MEMBER m_link NOTIFY linkChanged)
    Q_PROPERTY(int currentEventIdx READ currentEventIdx WRITE SetCurrentEventInfo NOTIFY currentEventIdxChanged)
    // How often the window called each slot.
    Q_PROPERTY(int cleanCount MEMBER m_cleanCount CONSTANT)
    Q_PROPERTY(int eraseCount MEMBER m_eraseCount CONSTANT)
    Q_PROPERTY(int resubscribeCount MEMBER m_resubscribeCount CONSTANT)

public:
    enum PopupEventRoles { eventName = Qt::UserRole + 1, fieldName, fieldValue, fieldFormat };
    Q_ENUM(PopupEventRoles)
    enum InfoFormat {
        InfoFormatNone = 0,
        InfoFormatBold = 1,
        InfoFormatRed = 2,
        InfoFormatLink = 3,
        InfoSingleLine = 4
    };
    Q_ENUM(InfoFormat)
    enum PopupEventType { ScanResultEvent = 1, NoFieldsEvent = 116, CommonEvent = 117 };
    Q_ENUM(PopupEventType)

    using QAbstractListModel::QAbstractListModel;

    int currentEventIdx() const { return m_current; }

    // As the real model: the rows, title, tab, link and kind of the event at idx; any index is
    // stored, one outside the queue leaves no rows.
    void SetCurrentEventInfo(int idx) {
        // The rows change as a whole with the index, hence a full reset: rowCount and data answer
        // from the new event as soon as m_current is set.
        beginResetModel();
        m_current = idx;
        const bool valid = idx >= 0 && idx < m_events.size();
        if (valid) {
            const QVariantMap event = m_events[idx].toMap();
            // A key the test leaves out gives an empty title, tab 0, the link "Open reports" or
            // the type CommonEvent (117).
            m_name = event.value(QStringLiteral("title")).toString();
            m_tabId = event.value(QStringLiteral("tabId")).toUInt();
            m_link = event.value(QStringLiteral("link"), QStringLiteral("Open reports")).toString();
            m_type = static_cast<PopupEventType>(event.value(QStringLiteral("type"), int(CommonEvent)).toInt());
            // The signals wait until all the values are set, so a handler of the first already
            // reads the new event's tab, link and type.
            Q_EMIT popupEventNameChanged();
            Q_EMIT tabIdChanged();
            Q_EMIT linkChanged();
            Q_EMIT popupEventTypeChanged();
            Q_EMIT currentEventIdxChanged();
        }
        endResetModel();
    }

    // Each event: {title, type, tabId, link, rows: [{fieldValue, fieldFormat}]}; published by
    // tick, as the real model's timer would.
    Q_INVOKABLE void addEvents(const QVariantList& events) { m_pending += events; }
    Q_INVOKABLE void tick() {
        if (m_pending.isEmpty()) return;
        const bool wasEmpty = m_events.isEmpty();
        m_events += m_pending;
        m_pending.clear();
        // Only a queue that was empty selects its first event: with two events queued and one more
        // ticked in, the total goes from 2 to 3 and the index stays. This precedes the total's
        // signal, whose handlers then find the title and rows in place.
        if (wasEmpty) SetCurrentEventInfo(0);
        m_total = m_events.size();
        Q_EMIT totalNumberOfEventsChanged();
    }

    int rowCount(const QModelIndex& = QModelIndex()) const override { return Rows().size(); }
    QVariant data(const QModelIndex& index, int role) const override {
        const QVariantList rows = Rows();
        if (index.row() < 0 || index.row() >= rows.size()) return {};
        const QVariantMap row = rows[index.row()].toMap();
        switch (role) {
            case eventName:
                // This role and fieldName are the same on every row; only the value and format
                // come from the event.
                return 6;
            case fieldName:
                return QString();
            case fieldValue:
                return row.value(QStringLiteral("fieldValue"));
            case fieldFormat:
                return row.value(QStringLiteral("fieldFormat")).toInt();
            default:
                return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{eventName, "eventName"},
                {fieldName, "fieldName"},
                {fieldValue, "fieldValue"},
                {fieldFormat, "fieldFormat"}};
    }

public Q_SLOTS:
    void CleanPopupModel() {
        ++m_cleanCount;
        m_total = 0;
        Q_EMIT totalNumberOfEventsChanged();
        beginResetModel();
        // Events still in m_pending stay there, and the next tick publishes them.
        m_events.clear();
        m_current = -1;
        endResetModel();
    }
    void EraseCurrentPopup() {
        ++m_eraseCount;
        const int i = m_current;
        // The call is counted even when no event is current, as after CleanPopupModel.
        if (i < 0 || i >= m_events.size()) return;
        m_events.removeAt(i);
        m_total = m_events.size();
        Q_EMIT totalNumberOfEventsChanged();
        // The next event moves into the erased one's place, so the index stays, except at the end
        // of the queue. Of three events, erasing index 0 keeps 0 and erasing index 2 selects 1;
        // erasing the only event gives -1, which leaves no rows.
        SetCurrentEventInfo(i == m_events.size() ? i - 1 : i);
    }
    void ResubscribeToProduct() { ++m_resubscribeCount; }

Q_SIGNALS:
    void popupEventTypeChanged();
    void popupEventNameChanged();
    void totalNumberOfEventsChanged();
    void tabIdChanged();
    void linkChanged();
    void currentEventIdxChanged();

private:
    QVariantList Rows() const {
        if (m_current < 0 || m_current >= m_events.size()) return {};
        return m_events[m_current].toMap().value(QStringLiteral("rows")).toList();
    }

    PopupEventType m_type = CommonEvent;
    QString m_name;
    int m_total = 0;
    uint m_tabId = 0;
    QString m_link;
    int m_current = -1;
    QVariantList m_events;
    QVariantList m_pending;
    int m_cleanCount = 0;
    int m_eraseCount = 0;
    int m_resubscribeCount = 0;
};

}  // namespace qel::gui::test

namespace {

void RegisterFakePopupEventsModel() {
    qmlRegisterType<qel::gui::test::FakePopupEventsModel>("yr.qt.application.popupEvents", 1, 0, "PopupEventsModel");
}

}  // namespace

// Runs as the application object is made, so the type is registered before the runner's engines
// load a file that imports it.
Q_COREAPP_STARTUP_FUNCTION(RegisterFakePopupEventsModel)

#include "fake_popup_events_model.moc"
