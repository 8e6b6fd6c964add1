#include "gui/backup_manager/backup_model.h"

#include <QMap>
#include <QMetaEnum>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "gui/backup_manager/backup_worker.h"
#include "gui/common/remote_interface.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/types/enumerations.h"
#include "ura/exceptions/report.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

using types::AdditionalName;
using types::EventName;

constexpr const char* kDelete = "void qel::gui::BackupModel::DeleteFromBackupList()";
constexpr const char* kAdd = "void qel::gui::BackupModel::AddToBackupList()";
constexpr const char* kSelect = "void qel::gui::BackupModel::select(int, bool)";
constexpr const char* kProcess = "void qel::gui::BackupModel::processReceivedEvent(const qel::Event&)";

BackupModel::Locators& DefaultLocators() {
    static BackupModel::Locators locators;
    return locators;
}

// The event's object id: 0, eNotFound when the field is missing or not an id, eUnspecified
// when reading it failed.
ura::result_t ReadObjectId(const qel::Event& event, std::uint64_t& id) {
    ura::types::variant_t value;
    const ura::result_t r = event.GetAdditionalData(AdditionalName::ObjectId, value);
    if (URA_FAILED(r)) return r;
    switch (value.tag()) {
        case ura::types::kVariantUInt64:
            id = value.as_uint64();
            return ura::sOk;
        case ura::types::kVariantUInt32:
            id = value.as_uint32();
            return ura::sOk;
        case ura::types::kVariantInt64:
            if (value.as_int64() < 0) return ura::errors::eNotFound;
            id = static_cast<std::uint64_t>(value.as_int64());
            return ura::sOk;
        case ura::types::kVariantInt32:
            if (value.as_int32() < 0) return ura::errors::eNotFound;
            id = static_cast<std::uint64_t>(value.as_int32());
            return ura::sOk;
        default:
            return ura::errors::eNotFound;
    }
}

ura::result_t TraceNoObjectId(ura::result_t r) {
    URA_TRACE(ura::kTraceError, "URA_SUCCEEDED(event.GetAdditionalData(AdditionalName::ObjectId, data))"
                                    << " result = " << ura::detail::AsResultText(r) << " there is no field ObjectId");
    return r;
}

}  // namespace

void BackupModel::SetDefaultLocators(Locators locators) {
    DefaultLocators() = std::move(locators);
}

BackupModel::BackupModel(QObject* parent) : BackupModel(DefaultLocators(), parent) {}

BackupModel::BackupModel(Locators locators, QObject* parent)
    : QAbstractListModel(parent), m_locators(std::move(locators)), m_workerThread(new QThread) {
    URA_TRACE(ura::kTraceDebug, "qel::gui::BackupModel::BackupModel(QObject*)");
    try {
        qel::RegisterEventMetaType();
        RegisterBackupMetaTypes();
        connect(this, &BackupModel::eventReceived, this, &BackupModel::processReceivedEvent, Qt::QueuedConnection);

        m_worker = new BackupActionsWorker(m_locators.root, m_locators.remote);
        m_worker->moveToThread(m_workerThread);
        connect(this, &BackupModel::GetBackupInfo, m_worker, &BackupActionsWorker::FillBackupInfo,
                Qt::QueuedConnection);
        connect(m_worker, &BackupActionsWorker::BackupDataLoaded, this, &BackupModel::FillBackupInfo,
                Qt::QueuedConnection);
        connect(this, &BackupModel::RestoreFromBackup, m_worker, &BackupActionsWorker::RestoreFromBackup,
                Qt::QueuedConnection);
        connect(m_worker, &BackupActionsWorker::BackupRestoreFinished, this, &BackupModel::SetRestorationErrors,
                Qt::QueuedConnection);
        connect(this, &BackupModel::RemoveFromBackup, m_worker, &BackupActionsWorker::RemoveFromBackup,
                Qt::QueuedConnection);
        connect(this, &BackupModel::AddToBackup, m_worker, &BackupActionsWorker::AddToBackup, Qt::QueuedConnection);
        connect(m_worker, &BackupActionsWorker::BackupDataAdded, this, &BackupModel::AddBackupItems,
                Qt::QueuedConnection);
        connect(this, &BackupModel::RemoveFromBackup, this, &BackupModel::backgroundActionBegin, Qt::DirectConnection);
        connect(this, &BackupModel::RestoreFromBackup, this, &BackupModel::backgroundActionBegin, Qt::DirectConnection);
        // After the error texts: a finished restore shows its failures before the page is
        // enabled again.
        connect(m_worker, &BackupActionsWorker::BackupRemoveFinished, this, &BackupModel::backgroundActionEnd,
                Qt::QueuedConnection);
        connect(m_worker, &BackupActionsWorker::BackupRestoreFinished, this, &BackupModel::backgroundActionEnd,
                Qt::QueuedConnection);
        m_workerThread->start(QThread::InheritPriority);
        Q_EMIT GetBackupInfo();

        Subscribe();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "qel::gui::BackupModel::BackupModel(QObject*)");
    }
}

void BackupModel::Subscribe() {
    // Without the program's locator there is nothing to make the events processor with.
    const ura::result_t r = m_locators.root
                                ? ura::CreateInstance<EventsProcessor>(m_locators.root, m_eventsProcessor.Ref())
                                : ura::errors::eNoInterface;
    if (URA_FAILED(r) || !m_eventsProcessor) {
        m_eventsProcessor.reset();
        URA_TRACE(ura::kTraceError, "Cannot create EventsProcessor instance");
        return;
    }
    const qel::EventFilter filter = qel::MakeEventFilterOfHandlers(HandlerMap());
    const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator(m_locators.remote);
    m_eventsProcessor->Subscribe(remote.get(), u"BackupModel", filter, [link = m_link](const qel::Event& event) {
        URA_TRACE(ura::kTraceDebug,
                  "result_t qel::gui::BackupModel::OnEvent(const qel::Event&): event.id=" << event.id);
        link->Post([event](BackupModel& model) { Q_EMIT model.eventReceived(event); });
        return ura::sOk;
    });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &BackupModel::UpdateBackupListInfo);
    m_timer->start(1000);
}

BackupModel::~BackupModel() {
    URA_TRACE(ura::kTraceDebug, "virtual qel::gui::BackupModel::~BackupModel()");
    m_link->Cut();
    // Ending it waits for the service's answer: never on this thread.
    if (m_eventsProcessor) RunDetached([processor = std::move(m_eventsProcessor)] { processor->Unsubscribe(); });
    // deviation: the page goes at once. Never spin the event loop here either: the page may be
    // going away inside a QML handler. A product call still running finishes on its own; its
    // answer goes nowhere and the thread then frees the worker and itself.
    QThread* thread = m_workerThread;
    BackupActionsWorker* worker = m_worker;
    thread->requestInterruption();
    thread->quit();
    if (thread->wait(kStopWaitMs)) {
        delete worker;
        delete thread;
    } else {
        URA_TRACE(ura::kTraceWarning, "the backup worker is still busy; it ends on its own");
        auto claimed = std::make_shared<std::atomic_bool>(false);
        connect(
            thread, &QThread::finished, thread,
            [thread, worker, claimed] {
                if (claimed->exchange(true)) return;
                delete worker;
                thread->deleteLater();
            },
            Qt::DirectConnection);
        if (thread->wait(0) && !claimed->exchange(true)) {
            delete worker;
            thread->deleteLater();
        }
    }
    m_worker = nullptr;
    m_workerThread = nullptr;
    m_eventsProcessor.reset();
}

const std::map<std::int32_t, BackupModel::Handler>& BackupModel::HandlerMap() {
    static const std::map<std::int32_t, Handler> map = {
        {EventName::ObjectRemovedFromBackup, &BackupModel::OnObjectRemovedFromBackup},
        {EventName::ObjectRestoredFromBackup, &BackupModel::OnObjectRemovedFromBackup},
        {EventName::ObjectSavedToBackup, &BackupModel::OnObjectSavedToBackup},
        {EventName::BackupObjectRemovedSoon, &BackupModel::OnBackupObjectRemovedSoon},
    };
    return map;
}

int BackupModel::rowCount(const QModelIndex&) const {
    return m_backupList.size();
}

QVariant BackupModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_backupList.size()) return QVariant();
    return GetInfoByRole(m_backupList.at(index.row()), role);
}

QHash<int, QByteArray> BackupModel::roleNames() const {
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> hash;
        const QMetaEnum roles = QMetaEnum::fromType<BackupItemInfoRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) hash.insert(roles.value(i), roles.key(i));
        return hash;
    }();
    return names;
}

QVariant BackupModel::GetInfoByRole(const OneItemInfo& info, int role) {
    switch (role) {
        case objectId:
            return QVariant::fromValue<qulonglong>(info.objectId);
        case dangerLevel:
            return QVariant(static_cast<int>(info.dangerLevel));
        case detectName:
            return info.detectName;
        case errorInfo:
            return info.errorInfo;
        case additionalInfo:
            return info.additionalInfo;
        case selected:
            return info.selected;
        default:
            URA_TRACE(ura::kTraceError,
                      "static QVariant qel::gui::BackupModel::GetInfoByRole(const "
                      "qel::gui::OneItemInfo&, int) map::at, role "
                          << role);
            return QVariant();
    }
}

bool BackupModel::isSelected(int row) const {
    if (row < 0 || row >= m_backupList.size()) {
        URA_TRACE(ura::kTraceError, "bool qel::gui::BackupModel::isSelected(int) const invalid row " << row);
        return false;
    }
    return m_backupList.at(row).selected;
}

int BackupModel::isSelectedAll() const {
    int count = 0;
    for (const OneItemInfo& row : m_backupList)
        if (row.selected) ++count;
    if (count == 0) return 0;
    return count == m_backupList.size() ? 1 : 2;
}

ura::result_t BackupModel::OnEvent(const qel::Event& event) {
    URA_TRACE(ura::kTraceDebug, "result_t qel::gui::BackupModel::OnEvent(const qel::Event&): event.id=" << event.id);
    Q_EMIT eventReceived(event);
    return ura::sOk;
}

void BackupModel::processReceivedEvent(const qel::Event& event) {
    URA_TRACE(ura::kTraceDebug, kProcess << " " << event.eventName);
    try {
        const Handler handler = HandlerMap().at(event.eventName);
        (this->*handler)(event);
    } catch (const std::exception& e) {
        URA_TRACE(ura::kTraceError, kProcess << " " << e.what());
    } catch (...) {
        URA_TRACE(ura::kTraceError, kProcess << ": unknown exception");
    }
}

ura::result_t BackupModel::OnObjectRemovedFromBackup(const qel::Event& event) {
    std::uint64_t id = 0;
    const ura::result_t r = ReadObjectId(event, id);
    if (URA_FAILED(r)) return TraceNoObjectId(r);
    m_objectsToDelete.append(id);
    m_lastChangeTime = std::time(nullptr);
    return ura::sOk;
}

ura::result_t BackupModel::OnObjectSavedToBackup(const qel::Event& event) {
    std::uint64_t id = 0;
    const ura::result_t r = ReadObjectId(event, id);
    if (URA_FAILED(r)) return TraceNoObjectId(r);
    m_idsListToAdd.append(id);
    m_lastChangeTime = std::time(nullptr);
    return ura::sOk;
}

ura::result_t BackupModel::OnBackupObjectRemovedSoon(const qel::Event& event) {
    std::uint64_t id = 0;
    const ura::result_t r = ReadObjectId(event, id);
    if (URA_FAILED(r)) return TraceNoObjectId(r);
    for (int row = 0; row < m_backupList.size(); ++row) {
        if (m_backupList.at(row).objectId != id) continue;
        const QModelIndex index = this->index(row);
        Q_EMIT dataChanged(index, index, {additionalInfo});
        return ura::sOk;
    }
    URA_TRACE(ura::kTraceError, "row < count result = false Cannot find object " << id);
    return ura::sFalse;
}

void BackupModel::UpdateBackupListInfo() {
    if (m_lastChangeTime == 0) return;
    DeleteFromBackupList();
    AddToBackupList();
    PublishSize();
    RecountSelection();
    m_lastChangeTime = 0;
}

void BackupModel::RemoveRow(int row) {
    if (m_backupList.at(row).selected) {
        --m_selectCnt;
        Q_EMIT selectCntChanged(m_selectCnt);
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_backupList.removeAt(row);
    endRemoveRows();
}

void BackupModel::DeleteFromBackupList() {
    const QList<std::uint64_t> ids = std::exchange(m_objectsToDelete, {});
    URA_TRACE(ura::kTraceDetail, "objectsToDelete.size = " << ids.size());
    for (const std::uint64_t id : ids) {
        int row = 0;
        while (row < m_backupList.size() && m_backupList.at(row).objectId != id) ++row;
        if (row == m_backupList.size()) {
            URA_TRACE(ura::kTraceError, kDelete << " cannot find object " << id);
            continue;
        }
        RemoveRow(row);
    }
}

void BackupModel::AddToBackupList() {
    if (!m_idsListToAdd.isEmpty()) {
        const QList<std::uint64_t> ids = std::exchange(m_idsListToAdd, {});
        URA_TRACE(ura::kTraceDetail, "IdsListToAdd.size = " << ids.size());
        QVector<ulong> request;
        request.reserve(ids.size());
        for (const std::uint64_t id : ids) request.append(static_cast<ulong>(id));
        Q_EMIT AddToBackup(QVariant::fromValue(request));
    }
    const QList<OneItemInfo> items = std::exchange(m_itemsToAdd, {});
    for (const OneItemInfo& item : items) {
        // A second delivery of a shown object replaces it. Another object of the same path
        // replaced the old one in the product; rows without a path (their details could not
        // be read) say nothing about each other.
        int old = 0;
        while (old < m_backupList.size() && m_backupList.at(old).objectId != item.objectId) ++old;
        if (old == m_backupList.size() && !item.path.empty()) {
            old = 0;
            while (old < m_backupList.size() && m_backupList.at(old).path.view() != item.path.view()) ++old;
            if (old < m_backupList.size()) {
                const OneItemInfo& shown = m_backupList.at(old);
                URA_TRACE(ura::kTraceInfo, "There is another object in backup with the same name ("
                                               << shown.path << ") which will be removed according to product behavior"
                                               << " Old object info: {Id: " << shown.objectId
                                               << ", DangerLevel: " << static_cast<int>(shown.dangerLevel)
                                               << ", DetectName: " << shown.detectName.toStdString() << "}");
            }
        }
        if (old < m_backupList.size()) RemoveRow(old);
        int position = 0;
        while (position < m_backupList.size() && m_backupList.at(position).objectId < item.objectId) ++position;
        beginInsertRows(QModelIndex(), position, position);
        m_backupList.insert(position, item);
        endInsertRows();
    }
}

void BackupModel::PublishSize() {
    if (m_backupList.size() == m_backupSize) return;
    m_backupSize = m_backupList.size();
    Q_EMIT backupSizeChanged(m_backupSize);
}

void BackupModel::RecountSelection() {
    int count = 0;
    for (const OneItemInfo& row : m_backupList)
        if (row.selected) ++count;
    m_selectCnt = count;
    Q_EMIT selectCntChanged(m_selectCnt);
}

void BackupModel::select(int row, bool value) {
    URA_TRACE(ura::kTraceDebug, kSelect << ": " << row << "=" << (value ? 1 : 0));
    if (row < 0 || row >= m_backupList.size()) {
        URA_TRACE(ura::kTraceError, "cannot set objects: " << kSelect << " invalid row");
        return;
    }
    OneItemInfo& item = m_backupList[row];
    if (item.selected == value) return;
    item.selected = value;
    m_selectCnt += value ? 1 : -1;
    Q_EMIT selectCntChanged(m_selectCnt);
    const QModelIndex index = this->index(row);
    Q_EMIT dataChanged(index, index, {selected});
}

void BackupModel::selectAll(bool value) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::BackupModel::selectAll(bool): " << (value ? 1 : 0));
    for (OneItemInfo& item : m_backupList) item.selected = value;
    m_selectCnt = value ? m_backupList.size() : 0;
    Q_EMIT selectCntChanged(m_selectCnt);
    if (m_backupList.isEmpty()) return;
    Q_EMIT dataChanged(index(0), index(m_backupList.size() - 1), {selected});
}

QVector<ulong> BackupModel::SelectedIds() const {
    QVector<ulong> ids;
    for (const OneItemInfo& item : m_backupList)
        if (item.selected) ids.append(static_cast<ulong>(item.objectId));
    return ids;
}

void BackupModel::removeFromBackup() {
    URA_TRACE(ura::kTraceInfo, "void qel::gui::BackupModel::removeFromBackup()");
    try {
        Q_EMIT RemoveFromBackup(QVariant::fromValue(SelectedIds()));
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "void qel::gui::BackupModel::removeFromBackup()");
    }
}

void BackupModel::restoreFromBackup() {
    URA_TRACE(ura::kTraceInfo, "void qel::gui::BackupModel::restoreFromBackup()");
    try {
        // A new attempt starts without the texts of the last one.
        for (int row = 0; row < m_backupList.size(); ++row) {
            OneItemInfo& item = m_backupList[row];
            if (!item.selected || item.errorInfo.isEmpty()) continue;
            item.errorInfo.clear();
            const QModelIndex index = this->index(row);
            Q_EMIT dataChanged(index, index, {errorInfo});
        }
        Q_EMIT RestoreFromBackup(QVariant::fromValue(SelectedIds()));
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "void qel::gui::BackupModel::restoreFromBackup()");
    }
}

void BackupModel::FillBackupInfo(const QVariant& info) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::BackupModel::FillBackupInfo(const QVariant&)");
    const QBackupInfo rows = info.value<QBackupInfo>();
    QList<OneItemInfo> delivered;
    if (rows) delivered = *rows;
    beginResetModel();
    m_backupList.swap(delivered);
    endResetModel();
    PublishSize();
    RecountSelection();
}

void BackupModel::AddBackupItems(const QVariant& info) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::BackupModel::AddBackupItems(const QVariant&)");
    const QBackupInfo rows = info.value<QBackupInfo>();
    if (rows) m_itemsToAdd.append(*rows);
    m_lastChangeTime = std::time(nullptr);
}

void BackupModel::SetRestorationErrors(const QVariant& errorsInfo) {
    URA_TRACE(ura::kTraceInfo, "void qel::gui::BackupModel::SetRestorationErrors(const QVariant&)");
    if (!errorsInfo.canConvert<QMap<qulonglong, int>>()) return;
    const QMap<qulonglong, int> errors = errorsInfo.value<QMap<qulonglong, int>>();
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        for (int row = 0; row < m_backupList.size(); ++row) {
            if (m_backupList.at(row).objectId != it.key()) continue;
            m_backupList[row].errorInfo = qtTrId(RestoreErrorTextId(it.value()));
            const QModelIndex index = this->index(row);
            Q_EMIT dataChanged(index, index, {errorInfo});
            break;
        }
    }
}

void BackupModel::backgroundActionBegin() {
    if (m_storageIsBusy) return;
    m_storageIsBusy = true;
    Q_EMIT storageIsBusyChanged(true);
}

void BackupModel::backgroundActionEnd() {
    if (!m_storageIsBusy) return;
    m_storageIsBusy = false;
    Q_EMIT storageIsBusyChanged(false);
}

}  // namespace qel::gui
