#include "gui/backup_manager/backup_model.h"

#include <QMap>
#include <QMetaEnum>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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
        // Already on the GUI thread: the hand-over from the event thread is the bounded queue's.
        connect(this, &BackupModel::eventReceived, this, &BackupModel::processReceivedEvent, Qt::DirectConnection);

        m_worker = new BackupActionsWorker(m_locators.root, m_locators.remote);
        m_worker->moveToThread(m_workerThread);
        connect(this, &BackupModel::GetBackupInfo, m_worker, &BackupActionsWorker::FillBackupInfo,
                Qt::QueuedConnection);
        connect(m_worker, &BackupActionsWorker::BackupDataLoaded, this, &BackupModel::FillBackupInfo,
                Qt::QueuedConnection);
        connect(m_worker, &BackupActionsWorker::BackupDataLoadFailed, this, &BackupModel::BackupLoadFailed,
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
        // deviation: without its thread the worker never reads; the page says so instead of
        // showing an empty storage, and follows no events it could not read the rows of.
        if (!m_workerThread->isRunning()) {
            m_loadFailed = true;
            URA_TRACE(ura::kTraceError, "Cannot read the storage: the worker's thread cannot start");
            return;
        }
        // Subscribed before the first read: an object saved in between would never show.
        Subscribe();
        RequestFullRead();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "qel::gui::BackupModel::BackupModel(QObject*)");
    }
}

// The subscription's remote calls, off the GUI thread: made as the worker's first job, ahead of
// the first read, and ended on a detached thread once made. The page's end may come first: a
// subscription it overtook is never made.
class BackupModel::Subscription {
public:
    explicit Subscription(ura::objptr_t<EventsProcessor> processor) : m_processor(std::move(processor)) {}

    [[nodiscard]] EventsProcessor& processor() const { return *m_processor; }

    // The worker's thread.
    void Make(const RemoteLocatorSource& remote, EventsProcessor::Callback callback) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_step == Step::Dropped) return;
            m_step = Step::Subscribing;
        }
        try {
            const qel::EventFilter filter = qel::MakeEventFilterOfHandlers(HandlerMap());
            const ura::objptr_t<ura::IServiceLocator> locator = GetRemoteServiceLocator(remote);
            m_processor->Subscribe(locator.get(), u"BackupModel", filter, std::move(callback));
        } catch (...) {
            ura::ReportCurrentException(::GetTracer(), "void qel::gui::BackupModel::Subscribe()");
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_step = Step::Made;
        }
        m_made.notify_all();
    }

    // The model's end (GUI thread): never waits. The detached end waits for a subscription under
    // way, which the remote call's own bound ends.
    static void End(const std::shared_ptr<Subscription>& subscription) {
        {
            std::lock_guard<std::mutex> lock(subscription->m_mutex);
            if (subscription->m_step == Step::Waiting) {
                subscription->m_step = Step::Dropped;
                return;
            }
        }
        RunDetached([subscription] {
            std::unique_lock<std::mutex> lock(subscription->m_mutex);
            subscription->m_made.wait(lock, [&] { return subscription->m_step == Step::Made; });
            lock.unlock();
            subscription->m_processor->Unsubscribe();
        });
    }

private:
    enum class Step { Waiting, Subscribing, Made, Dropped };

    const ura::objptr_t<EventsProcessor> m_processor;
    std::mutex m_mutex;
    std::condition_variable m_made;
    Step m_step = Step::Waiting;
};

void BackupModel::Subscribe() {
    // Without the program's locator there is nothing to make the events processor with.
    ura::objptr_t<EventsProcessor> processor;
    const ura::result_t r = m_locators.root ? ura::CreateInstance<EventsProcessor>(m_locators.root, processor.Ref())
                                            : ura::errors::eNoInterface;
    if (URA_FAILED(r) || !processor) {
        URA_TRACE(ura::kTraceError, "Cannot create EventsProcessor instance");
        return;
    }
    m_subscription = std::make_shared<Subscription>(std::move(processor));
    // Holds what it touches: the page may go while the service is still answering. A job the
    // worker never runs (the page gone first) leaves the subscription dropped.
    QMetaObject::invokeMethod(
        m_worker,
        [subscription = m_subscription, remote = m_locators.remote, incoming = m_incoming, link = m_link] {
            subscription->Make(remote,
                               [incoming, link](const qel::Event& event) { return HandOver(incoming, link, event); });
        },
        Qt::QueuedConnection);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &BackupModel::UpdateBackupListInfo);
    m_timer->start(1000);
}

BackupModel::~BackupModel() {
    URA_TRACE(ura::kTraceDebug, "virtual qel::gui::BackupModel::~BackupModel()");
    m_link->Cut();
    // Ending it waits for the service's answer: never on this thread.
    if (m_subscription) Subscription::End(std::exchange(m_subscription, {}));
    // deviation: the page goes at once. Never spin the event loop here either: the page may be
    // going away inside a QML handler. A product call still running finishes on its own; its
    // answer goes nowhere, and a detached job then frees the worker and the thread.
    QThread* thread = m_workerThread;
    BackupActionsWorker* worker = m_worker;
    thread->requestInterruption();
    thread->quit();
    if (thread->wait(kStopWaitMs)) {
        delete worker;
        delete thread;
    } else {
        URA_TRACE(ura::kTraceWarning, "the backup worker is still busy; it ends on its own");
        FreeWhenEnded(thread, worker);
    }
    m_worker = nullptr;
    m_workerThread = nullptr;
}

QObject* BackupModel::Worker() const {
    return m_worker;
}

// Not a deleteLater on this thread: no event loop may run after the page has gone (the
// program's end, a test), and both would stay. The job is counted, so the program's end
// waits for it once its connection has closed and the call has failed.
void BackupModel::FreeWhenEnded(QThread* thread, BackupActionsWorker* worker) {
    const std::thread::id caller = std::this_thread::get_id();
    RunDetached([thread, worker, caller] {
        if (std::this_thread::get_id() != caller) {
            thread->wait();
            delete worker;
            delete thread;
            return;
        }
        // No thread could start: never wait here, the thread frees them when it finishes.
        auto claimed = std::make_shared<std::atomic_bool>(false);
        QObject::connect(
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
    });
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
    return HandOver(m_incoming, m_link, event);
}

ura::result_t BackupModel::HandOver(const std::shared_ptr<BoundedEventQueue>& incoming,
                                    const std::shared_ptr<ModelLink<BackupModel>>& link, const qel::Event& event) {
    URA_TRACE(ura::kTraceDebug, "result_t qel::gui::BackupModel::OnEvent(const qel::Event&): event.id=" << event.id);
    // One wake-up of the GUI thread per batch, and a GUI thread that falls behind a flood drops
    // the oldest events instead of piling them up.
    if (incoming->Push(event)) link->Post([](BackupModel& model) { model.processReceivedEvents(); });
    return ura::sOk;
}

void BackupModel::processReceivedEvents() {
    const std::deque<qel::Event> batch = m_incoming->TakeAll();
    URA_TRACE(ura::kTraceDebug, "void qel::gui::BackupModel::processReceivedEvents(): took " << batch.size());
    for (const qel::Event& event : batch) Q_EMIT eventReceived(event);
    if (const std::uint64_t dropped = m_incoming->EndBurstIfCaughtUp())
        URA_TRACE(ura::kTraceWarning,
                  "void qel::gui::BackupModel::processReceivedEvents(): the page fell behind, dropped the "
                      << dropped << " oldest events (bound " << m_incoming->Bound() << ")");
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

// ---- timer pass ------------------------------------------------------------------------------

namespace {

// Past this many separate blocks of changed rows, one reset costs the views less than the
// blocks: each block moves every row behind it and is a change each view handles.
constexpr int kMostBlocksPerPass = 64;

// A row of the pass: a shown row (its index) or a delivered one (~ its index).
using RowRef = int;

// The largest id in each block of the list, and the first block holding an id at least as
// large as a given one, in O(log blocks).
class BlockMaxima {
public:
    explicit BlockMaxima(int blocks) {
        while (m_leaves < blocks) m_leaves *= 2;
        m_nodes.assign(2 * static_cast<std::size_t>(m_leaves), Node{});
    }
    // Fills a leaf without updating the nodes above it; Build() does that for all of them.
    void Preset(int block, std::optional<std::uint64_t> largest) { m_nodes[Leaf(block)] = ToNode(largest); }
    void Build() {
        for (std::size_t node = m_leaves - 1; node >= 1; --node) m_nodes[node] = Join(node);
    }
    void Set(int block, std::optional<std::uint64_t> largest) {
        std::size_t node = Leaf(block);
        m_nodes[node] = ToNode(largest);
        for (node /= 2; node >= 1; node /= 2) m_nodes[node] = Join(node);
    }
    // -1 when no block holds one.
    [[nodiscard]] int FirstAtLeast(std::uint64_t id) const {
        if (!Holds(1, id)) return -1;
        std::size_t node = 1;
        while (node < static_cast<std::size_t>(m_leaves)) node = Holds(2 * node, id) ? 2 * node : 2 * node + 1;
        return static_cast<int>(node - m_leaves);
    }

private:
    struct Node {
        bool any = false;
        std::uint64_t largest = 0;
    };
    static Node ToNode(std::optional<std::uint64_t> largest) { return largest ? Node{true, *largest} : Node{}; }
    [[nodiscard]] std::size_t Leaf(int block) const { return static_cast<std::size_t>(m_leaves + block); }
    [[nodiscard]] Node Join(std::size_t node) const {
        const Node& a = m_nodes[2 * node];
        const Node& b = m_nodes[2 * node + 1];
        if (!a.any) return b;
        if (!b.any) return a;
        return Node{true, std::max(a.largest, b.largest)};
    }
    [[nodiscard]] bool Holds(std::size_t node, std::uint64_t id) const {
        return m_nodes[node].any && m_nodes[node].largest >= id;
    }

    int m_leaves = 1;
    std::vector<Node> m_nodes;
};

// Appends a row by moving it: QList has no moving append, and a copy would copy the path.
void AppendMoved(QList<OneItemInfo>& rows, OneItemInfo& row) {
    rows.append(OneItemInfo());
    rows.last() = std::move(row);
}

// Reverses rows [first, last) by swapping the list's own pointers, never the rows.
void ReverseRows(QList<OneItemInfo>& rows, int first, int last) {
    for (--last; first < last; ++first, --last) rows.swapItemsAt(first, last);
}

}  // namespace

struct BackupModel::PassPlan {
    std::vector<char> removed;  // per shown row
    QList<OneItemInfo> delivered;
    // The list after the pass, when rows were delivered: shown and delivered rows in order.
    std::vector<RowRef> order;
};

void BackupModel::UpdateBackupListInfo() {
    // Dropped events leave the rows unknown: read the whole storage again, as after a lost
    // connection; what was queued from events is superseded by it.
    const std::uint64_t dropped =
        m_incoming->TakeDropped() + (m_subscription ? m_subscription->processor().TakeDroppedEvents() : 0);
    if (dropped != 0) {
        m_objectsToDelete.clear();
        m_idsListToAdd.clear();
        m_lastChangeTime = 0;
        RequestFullRead();
        return;
    }
    // What events queued waits for the read under way, which may be older than they are: applied
    // first, the read's rows would undo them.
    if (m_readsPending > 0) return;
    if (m_lastChangeTime == 0) return;
    // After a failed read the rows are not known: a change to the storage reads it whole again
    // rather than add to an empty list.
    if (m_loadFailed && m_workerThread->isRunning()) {
        m_objectsToDelete.clear();
        m_idsListToAdd.clear();
        m_lastChangeTime = 0;
        RequestFullRead();
        return;
    }
    PassPlan plan;
    plan.removed.assign(static_cast<std::size_t>(m_backupList.size()), 0);
    DeleteFromBackupList(plan);
    AddToBackupList(plan);
    ApplyPass(plan);
    PublishSize();
    RecountSelection();
    m_lastChangeTime = 0;
}

// Each queued id takes the first shown row of that id; an id without a row is traced.
void BackupModel::DeleteFromBackupList(PassPlan& plan) {
    const QList<std::uint64_t> ids = std::exchange(m_objectsToDelete, {});
    URA_TRACE(ura::kTraceDetail, "objectsToDelete.size = " << ids.size());
    if (ids.isEmpty()) return;
    std::unordered_map<std::uint64_t, int> wanted;
    for (const std::uint64_t id : ids) ++wanted[id];
    for (int row = 0; row < m_backupList.size() && !wanted.empty(); ++row) {
        const auto found = wanted.find(m_backupList.at(row).objectId);
        if (found == wanted.end()) continue;
        plan.removed[static_cast<std::size_t>(row)] = 1;
        if (--found->second == 0) wanted.erase(found);
    }
    for (const std::uint64_t id : ids) {
        const auto missing = wanted.find(id);
        if (missing == wanted.end()) continue;
        URA_TRACE(ura::kTraceError, kDelete << " cannot find object " << id);
        if (--missing->second == 0) wanted.erase(missing);
    }
}

void BackupModel::AddToBackupList(PassPlan& plan) {
    if (!m_idsListToAdd.isEmpty()) {
        const QList<std::uint64_t> ids = std::exchange(m_idsListToAdd, {});
        URA_TRACE(ura::kTraceDetail, "IdsListToAdd.size = " << ids.size());
        QVector<ulong> request;
        request.reserve(ids.size());
        for (const std::uint64_t id : ids) request.append(static_cast<ulong>(id));
        Q_EMIT AddToBackup(QVariant::fromValue(request));
    }
    plan.delivered = std::exchange(m_itemsToAdd, {});
    if (!plan.delivered.isEmpty()) PlaceDeliveredRows(plan);
}

// Where the delivered rows go, as if each were placed in turn: a delivered row replaces the
// first row of its id (a second delivery of a shown object), else the first of its path
// (another object of the same path replaced the old one in the product; rows without a path
// say nothing about each other), then goes before the first row whose id is not smaller than
// its own. The list is not sorted, so that row is found through the largest id of each block:
// block j holds the rows delivered before shown row j (in id order: each went before the
// first larger one), then shown row j; the last block holds those after every shown row.
void BackupModel::PlaceDeliveredRows(PassPlan& plan) const {
    const int shown = m_backupList.size();
    const int delivered = plan.delivered.size();
    // Only the blocks that receive rows: a list per shown row cost a pass its memory.
    std::unordered_map<int, std::vector<int>> gaps;
    std::vector<int> blockOf(static_cast<std::size_t>(delivered), -1);  // -1: not placed, or replaced

    auto row = [&](RowRef ref) -> const OneItemInfo& {
        return ref >= 0 ? m_backupList.at(ref) : plan.delivered.at(~ref);
    };
    auto live = [&](RowRef ref) {
        return ref >= 0 ? !plan.removed[static_cast<std::size_t>(ref)] : blockOf[static_cast<std::size_t>(~ref)] >= 0;
    };
    // Rows in list order: by block, a block's delivered rows (by id) before its shown row.
    auto before = [&](RowRef a, RowRef b) {
        const int blockA = a >= 0 ? a : blockOf[static_cast<std::size_t>(~a)];
        const int blockB = b >= 0 ? b : blockOf[static_cast<std::size_t>(~b)];
        if (blockA != blockB) return blockA < blockB;
        if ((a >= 0) != (b >= 0)) return a < 0;
        return row(a).objectId < row(b).objectId;
    };
    auto largest = [&](int block) -> std::optional<std::uint64_t> {
        std::optional<std::uint64_t> value;
        const auto gap = gaps.find(block);
        if (gap != gaps.end() && !gap->second.empty()) value = plan.delivered.at(gap->second.back()).objectId;
        if (block < shown && !plan.removed[static_cast<std::size_t>(block)])
            value = std::max(value.value_or(0), m_backupList.at(block).objectId);
        return value;
    };

    // Only the shown rows a delivered one may replace are indexed by id and path: indexing all
    // of them cost a pass 88-140 ms when 2,000 objects came to a page of 20,000.
    std::unordered_set<std::uint64_t> deliveredIds;
    std::unordered_set<std::u16string_view> deliveredPaths;
    deliveredIds.reserve(static_cast<std::size_t>(delivered));
    deliveredPaths.reserve(static_cast<std::size_t>(delivered));
    for (const OneItemInfo& item : std::as_const(plan.delivered)) {
        deliveredIds.insert(item.objectId);
        if (!item.path.empty()) deliveredPaths.insert(item.path.view());
    }
    BlockMaxima maxima(shown + 1);
    std::unordered_map<std::uint64_t, std::vector<RowRef>> byId;
    std::unordered_map<std::u16string_view, std::vector<RowRef>> byPath;
    byId.reserve(2 * static_cast<std::size_t>(delivered));
    byPath.reserve(2 * static_cast<std::size_t>(delivered));
    for (int r = 0; r < shown; ++r) {
        if (plan.removed[static_cast<std::size_t>(r)]) continue;
        const OneItemInfo& item = m_backupList.at(r);
        maxima.Preset(r, item.objectId);
        if (deliveredIds.count(item.objectId) != 0) byId[item.objectId].push_back(r);
        if (!item.path.empty() && deliveredPaths.count(item.path.view()) != 0) byPath[item.path.view()].push_back(r);
    }
    maxima.Build();

    auto first = [&](const auto& index, const auto& key) -> std::optional<RowRef> {
        const auto found = index.find(key);
        if (found == index.end()) return std::nullopt;
        std::optional<RowRef> best;
        for (const RowRef ref : found->second)
            if (live(ref) && (!best || before(ref, *best))) best = ref;
        return best;
    };

    for (int i = 0; i < delivered; ++i) {
        const OneItemInfo& item = plan.delivered.at(i);
        std::optional<RowRef> old = first(byId, item.objectId);
        if (!old && !item.path.empty()) {
            old = first(byPath, item.path.view());
            if (old) {
                const OneItemInfo& replaced = row(*old);
                URA_TRACE(ura::kTraceInfo, "There is another object in backup with the same name ("
                                               << replaced.path
                                               << ") which will be removed according to product behavior"
                                               << " Old object info: {Id: " << replaced.objectId
                                               << ", DangerLevel: " << static_cast<int>(replaced.dangerLevel)
                                               << ", DetectName: " << replaced.detectName.toStdString() << "}");
            }
        }
        if (old) {
            int block = *old;
            if (*old >= 0) {
                plan.removed[static_cast<std::size_t>(*old)] = 1;
            } else {
                block = blockOf[static_cast<std::size_t>(~*old)];
                auto& gap = gaps[block];
                gap.erase(std::find(gap.begin(), gap.end(), ~*old));
                blockOf[static_cast<std::size_t>(~*old)] = -1;
            }
            maxima.Set(block, largest(block));
        }
        int block = maxima.FirstAtLeast(item.objectId);
        if (block < 0) block = shown;
        auto& gap = gaps[block];
        gap.insert(
            std::lower_bound(gap.begin(), gap.end(), item.objectId,
                             [&](int placed, std::uint64_t id) { return plan.delivered.at(placed).objectId < id; }),
            i);
        blockOf[static_cast<std::size_t>(i)] = block;
        maxima.Set(block, largest(block));
        byId[item.objectId].push_back(~i);
        if (!item.path.empty()) byPath[item.path.view()].push_back(~i);
    }

    std::vector<int> filled;
    filled.reserve(gaps.size());
    for (const auto& [block, gap] : gaps)
        if (!gap.empty()) filled.push_back(block);
    std::sort(filled.begin(), filled.end());
    plan.order.reserve(static_cast<std::size_t>(shown + delivered));
    auto next = filled.cbegin();
    for (int block = 0; block <= shown; ++block) {
        if (next != filled.cend() && *next == block) {
            for (const int i : gaps[block]) plan.order.push_back(~i);
            ++next;
        }
        if (block < shown && !plan.removed[static_cast<std::size_t>(block)]) plan.order.push_back(block);
    }
}

// Removed rows leave in contiguous blocks, last first; delivered rows arrive in contiguous
// blocks, first first, so every block's row numbers hold when it is announced. Too many
// blocks make one reset instead.
void BackupModel::ApplyPass(PassPlan& plan) {
    const int shown = m_backupList.size();
    int blocks = 0;
    for (int r = 0; r < shown; ++r)
        if (plan.removed[static_cast<std::size_t>(r)] && (r == 0 || !plan.removed[static_cast<std::size_t>(r - 1)]))
            ++blocks;
    for (std::size_t e = 0; e < plan.order.size(); ++e)
        if (plan.order[e] < 0 && (e == 0 || plan.order[e - 1] >= 0)) ++blocks;
    if (blocks == 0) return;

    if (blocks > kMostBlocksPerPass) {
        QList<OneItemInfo> rows;
        rows.reserve(plan.delivered.isEmpty() ? shown : static_cast<int>(plan.order.size()));
        if (plan.delivered.isEmpty()) {
            for (int r = 0; r < shown; ++r)
                if (!plan.removed[static_cast<std::size_t>(r)]) AppendMoved(rows, m_backupList[r]);
        } else {
            for (const RowRef ref : plan.order) AppendMoved(rows, ref >= 0 ? m_backupList[ref] : plan.delivered[~ref]);
        }
        beginResetModel();
        m_backupList.swap(rows);
        endResetModel();
        return;
    }

    for (int last = shown - 1; last >= 0; --last) {
        if (!plan.removed[static_cast<std::size_t>(last)]) continue;
        int first = last;
        while (first > 0 && plan.removed[static_cast<std::size_t>(first - 1)]) --first;
        beginRemoveRows(QModelIndex(), first, last);
        m_backupList.erase(m_backupList.begin() + first, m_backupList.begin() + last + 1);
        endRemoveRows();
        last = first;
    }
    // One growth of the row pointers for all the blocks, not one per few rows appended.
    if (!plan.delivered.isEmpty()) m_backupList.reserve(m_backupList.size() + plan.delivered.size());
    int position = 0;
    for (std::size_t e = 0; e < plan.order.size();) {
        if (plan.order[e] >= 0) {
            ++position;
            ++e;
            continue;
        }
        std::size_t end = e;
        while (end < plan.order.size() && plan.order[end] < 0) ++end;
        const int count = static_cast<int>(end - e);
        const int tail = m_backupList.size();
        beginInsertRows(QModelIndex(), position, position + count - 1);
        for (; e < end; ++e) AppendMoved(m_backupList, plan.delivered[~plan.order[e]]);
        // Rotate the appended rows into place.
        ReverseRows(m_backupList, position, tail);
        ReverseRows(m_backupList, tail, tail + count);
        ReverseRows(m_backupList, position, tail + count);
        endInsertRows();
        position += count;
    }
}

void BackupModel::PublishSize() {
    if (m_backupList.size() == m_backupSize) return;
    m_backupSize = m_backupList.size();
    Q_EMIT backupSizeChanged(m_backupSize);
}

// Read through the const list: the worker's list may still be shared, and a writing loop
// would copy every row first.
void BackupModel::RecountSelection() {
    int count = 0;
    for (const OneItemInfo& row : std::as_const(m_backupList))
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
        // A new attempt starts without the texts of the last one. Only a row with one is
        // written, and so copied while the list is shared.
        for (int row = 0; row < m_backupList.size(); ++row) {
            const OneItemInfo& item = m_backupList.at(row);
            if (!item.selected || item.errorInfo.isEmpty()) continue;
            m_backupList[row].errorInfo.clear();
            const QModelIndex index = this->index(row);
            Q_EMIT dataChanged(index, index, {errorInfo});
        }
        Q_EMIT RestoreFromBackup(QVariant::fromValue(SelectedIds()));
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "void qel::gui::BackupModel::restoreFromBackup()");
    }
}

void BackupModel::RequestFullRead() {
    ++m_readsPending;
    Q_EMIT GetBackupInfo();
}

void BackupModel::FillBackupInfo(const QVariant& info) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::BackupModel::FillBackupInfo(const QVariant&)");
    if (m_readsPending > 0) --m_readsPending;
    const QBackupInfo rows = info.value<QBackupInfo>();
    QList<OneItemInfo> delivered;
    if (rows) delivered = *rows;
    beginResetModel();
    m_backupList.swap(delivered);
    endResetModel();
    PublishSize();
    RecountSelection();
    SetLoadFailed(false);
}

// deviation: a read the service failed is said, where an empty storage was shown.
void BackupModel::BackupLoadFailed() {
    URA_TRACE(ura::kTraceError, "Cannot read the storage from the product");
    if (m_readsPending > 0) --m_readsPending;
    SetLoadFailed(true);
}

void BackupModel::SetLoadFailed(bool failed) {
    if (m_loadFailed == failed) return;
    m_loadFailed = failed;
    Q_EMIT loadFailedChanged(failed);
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
