#pragma once

// The display texts of one stored event, and the details pane that shows one event's fields
// as label and value rows. Everything here that comes from the product (file and threat
// names, paths, user names, field values) passes through the shared escape of outside text
// and is shown as plain text. GUI thread only.

#include <QAbstractListModel>
#include <QFont>
#include <QMetaType>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "qel_common/records/event.h"

namespace qel::gui {

class DetailedEventInfo {
    Q_GADGET
    Q_PROPERTY(qulonglong eventId MEMBER eventId)
    Q_PROPERTY(int dangerLevel MEMBER dangerLevel)
    Q_PROPERTY(QString date MEMBER date)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString details MEMBER details)
    Q_PROPERTY(QString searchString MEMBER searchString)
public:
    qulonglong eventId = 0;
    int dangerLevel = 0;
    QString date;
    QString name;
    QString value;
    QString description;
    QString details;
    // Lower case: name, value, description and details joined by single blanks.
    QString searchString;
    std::vector<std::pair<QString, QString>> fields;
};

class EventModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY hasInfoChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int currentEventIdx READ currentEventIdx WRITE setCurrentEventIdx)
public:
    enum OneEventRoles { eventId = Qt::UserRole + 1, field, description };
    Q_ENUM(OneEventRoles)

    using EventDescriptionType = std::pair<qel::Event, DetailedEventInfo>;
    // Fills the pair with the event of a list row and its texts; false when it cannot.
    using EventSource = std::function<bool(int, EventDescriptionType&)>;

    explicit EventModel(QObject* parent = nullptr);
    ~EventModel() override;

    void SetEventSource(EventSource source) { m_getEventByIdx = std::move(source); }

    // Overwrites every field of info. Raises what the text tables raise for an event name or
    // field id they do not know, and what the time conversion raises.
    void FillDetails(const qel::Event& event, DetailedEventInfo& info) const;
    // The record shown for an event whose texts cannot be made: its id, its danger level and
    // its event name's number.
    static DetailedEventInfo FallbackDetails(const qel::Event& event);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool hasInfo() const { return m_hasInfo; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] int currentEventIdx() const { return m_currentEventIdx; }
    // An index whose row holds the event shown changes nothing else; any other index but -1
    // fetches and resets the rows; -1 only hides the pane.
    void setCurrentEventIdx(int idx);

    // The id of the event shown at a row of the list; none while the pane is hidden or its
    // event has left the list.
    [[nodiscard]] std::optional<Event::IdType> ShownEventId() const;
    // The list drops the row of the event shown (it holds a bounded window of a flood): the pane
    // keeps showing the event, no row is current any more, and shownEventDetached tells the view
    // to drop its current row without hiding the pane.
    void DetachShownEvent();

    // Width of the widest field label, measured once per process with the first font given.
    Q_INVOKABLE int getMaxFieldWidth(const QFont& font) const;

Q_SIGNALS:
    void hasInfoChanged(bool hasInfo);
    void titleChanged(const QString& title);
    void shownEventDetached();

private:
    bool m_hasInfo = false;
    QString m_title;
    EventSource m_getEventByIdx;
    int m_currentEventIdx = -1;
    EventDescriptionType m_currentEvent;
};

}  // namespace qel::gui

Q_DECLARE_METATYPE(qel::gui::DetailedEventInfo)
