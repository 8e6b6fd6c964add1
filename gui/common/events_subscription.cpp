/*
 * Takes events from a remote service and hands them to a receiver on a separate thread, so the
 * delivering call returns once the event is queued. OnMessageReceive fills m_queue and sets
 * m_queueEvent; RunThread wakes, takes the whole queue and calls the receiver for each event,
 * oldest first. The thread reads m_receiver without a lock, so Subscribe sets it before the thread
 * starts and Unsubscribe clears it only after the join.
 */
#include "gui/common/events_subscription.h"

#include <deque>
#include <new>
#include <utility>

#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {
constexpr const char* kSubscribe =
    "result_t qel::gui::EventSubscription::Subscribe(ura::IServiceLocator*, qel::gui::IGuiEventReceiver*, const "
    "qel::EventFilter&)";
constexpr const char* kUnsubscribe = "result_t qel::gui::EventSubscription::Unsubscribe()";
constexpr const char* kFinalConstruct = "result_t qel::gui::EventSubscription::FinalConstruct()";
constexpr const char* kFinalRelease = "result_t qel::gui::EventSubscription::FinalRelease()";
constexpr const char* kRunThread = "result_t qel::gui::EventSubscription::RunThread()";
constexpr const char* kOnMessageReceive =
    "virtual result_t qel::gui::EventSubscription::OnMessageReceive(const qel::Event&)";
constexpr const char* kGetReceiverName =
    "virtual result_t qel::gui::EventSubscription::GetReceiverName(ura::types::string16_t&) const";
}  // namespace

EventSubscription::EventSubscription(ura::IServiceLocator* locator) : ObjectRootEx(locator) {}

ura::result_t EventSubscription::FinalConstruct() {
    URA_TRACE_TO(GetTracer(), ura::kTraceDetail, kFinalConstruct);
    const ura::result_t r = m_queueEvent.Create(true);
    if (URA_FAILED(r)) {
        URA_TRACE_FAILED_RESULT(GetTracer(), "m_queueEvent.Create(true)", r, "Cannot create queue event");
        return r;
    }
    return ura::sOk;
}

// Ends a subscription its owner left open. After an earlier Unsubscribe the subscriber is already
// null and no thread is started, so the second call neither asks the service nor joins.
ura::result_t EventSubscription::FinalRelease() {
    URA_TRACE_TO(GetTracer(), ura::kTraceDetail, kFinalRelease);
    (void)Unsubscribe();
    return ura::sOk;
}

ura::result_t EventSubscription::Subscribe(ura::IServiceLocator* remoteSl, IGuiEventReceiver* receiver,
                                           const qel::EventFilter& filter) {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kSubscribe);
    // Refused before anything is changed: the running thread still uses the receiver.
    if (m_thread.IsStarted()) return ura::errors::eUnexpected;
    m_receiver = receiver;
    m_eventSubscriber.reset();
    // A null locator takes the same failure path as a missing interface.
    ura::result_t r = remoteSl ? ura::GetInterface(remoteSl, m_eventSubscriber.Ref()) : ura::errors::eInvalidArgument;
    if (URA_FAILED(r)) {
        m_eventSubscriber.reset();
        URA_TRACE_FAILED_RESULT(GetTracer(), "ura::GetInterface(remoteSl, m_eventSubscriber.Ref())", r,
                                "Cannot get IEventSubscriber");
        return r;
    }
    // Reset before the service is asked: an event it sends before its answer must still wake
    // the thread, not wait for the next one.
    m_queueEvent.Reset();
    // Set before the thread exists, since RunThread tests it first and would end at once on false.
    m_running.store(true);
    r = m_eventSubscriber->Subscribe(this, filter, UserCred::GetProductUserCred());
    if (URA_FAILED(r)) {
        m_running.store(false);
        URA_TRACE_FAILED_RESULT(GetTracer(),
                                "m_eventSubscriber->Subscribe(this, filter, "
                                "UserCred::GetProductUserCred())",
                                r, "Cannot subscribe");
        return r;
    }
    // Events that came since the service was asked wait in m_queue, and the thread takes them on
    // its first wake.
    r = m_thread.Create(&EventSubscription::RunThread, *this);
    if (URA_FAILED(r)) {
        m_running.store(false);
        URA_TRACE_FAILED_RESULT(GetTracer(), "m_thread.Create(&EventSubscription::RunThread, this)", r,
                                "Cannot create event processing thread");
        return r;
    }
    return ura::sOk;
}

ura::result_t EventSubscription::Unsubscribe() {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kUnsubscribe);
    if (m_eventSubscriber) {
        const ura::result_t r = m_eventSubscriber->Unsubscribe(this);
        // Only traced: the thread must be stopped and joined whatever the service answers.
        if (URA_FAILED(r)) URA_TRACE_TO(GetTracer(), ura::kTraceError, kUnsubscribe << "Cannot unsubscribe");
        m_eventSubscriber.reset();
    }
    // Cleared before the event is set: the woken thread handles what is queued, then reads false
    // and ends. In the other order it could still read true and wait again with nothing left to
    // wake it.
    m_running.store(false);
    if (m_thread.IsStarted()) {
        m_queueEvent.Set();
        // Waits until the batch under way has been handled to its last event, so a slow receiver
        // delays this call.
        m_thread.Join();
        // Rebuilt in place, so a later Subscribe starts with a fresh thread object. The two lines
        // belong together: the member must be alive again when its own destructor runs.
        m_thread.~Thread();
        new (&m_thread) ura::Thread();
    }
    // A burst the thread did not live to see the end of is traced all the same.
    TraceDropped(m_queue.EndBurst());
    m_receiver.reset();
    return ura::sOk;
}

ura::result_t EventSubscription::OnMessageReceive(const qel::Event& event) {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kOnMessageReceive);
    try {
        // The result is not needed: the event is set after every push, and a wake too many just
        // finds an empty batch.
        m_queue.Push(event);
    } catch (...) {
        return ura::ReportCurrentException(GetTracer());
    }
    // Set after the push, so the thread it wakes finds the event queued.
    m_queueEvent.Set();
    return ura::sOk;
}

ura::result_t EventSubscription::GetReceiverName(ura::types::string16_t& name) const {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kGetReceiverName);
    try {
        // Without a receiver, name stays as it was and the call still succeeds.
        if (m_receiver) (void)m_receiver->GetReceiverName(name);
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(GetTracer());
    }
}

// Example with a bound of 4096: 5000 events arrive while one batch is handled, so 904 are dropped.
// The check after that batch gives 0, as 4096 still wait; after the next batch, with nothing
// waiting, it gives 904, traced in one line.
void EventSubscription::TraceDropped(std::uint64_t dropped) {
    if (dropped == 0) return;
    URA_TRACE_TO(GetTracer(), ura::kTraceWarning,
                 kRunThread << ": the receiver fell behind, dropped the " << static_cast<unsigned long long>(dropped)
                            << " oldest events (bound " << static_cast<unsigned long long>(m_queue.Bound()) << ")");
}

int EventSubscription::RunThread() {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kRunThread << ": start");
    try {
        while (m_running.load()) {
            URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kRunThread << ": step");
            m_queueEvent.Wait();
            URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kRunThread << ": triggered");
            // One wake may stand for several pushes, so everything is taken. The batch is local,
            // and new events can queue while it is handled.
            const std::deque<qel::Event> batch = m_queue.TakeAll();
            URA_TRACE_TO(GetTracer(), ura::kTraceDebug,
                         kRunThread << ": got " << static_cast<unsigned long long>(batch.size()) << " events");
            if (m_receiver)
                for (const qel::Event& event : batch) (void)m_receiver->OnEvent(event);
            TraceDropped(m_queue.EndBurstIfCaughtUp());
            URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kRunThread << ": done");
        }
    } catch (...) {
        return ura::ReportCurrentException(GetTracer());
    }
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, kRunThread << ": finished");
    return ura::sOk;
}

}  // namespace qel::gui
