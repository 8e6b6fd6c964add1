/*
 * Joins an owner's callback to one event subscription: it passes itself as the receiver, and each
 * event handed to OnEvent goes on to the callback. FinalConstruct has to succeed first, since
 * Subscribe and Unsubscribe use the subscription it creates without checking it.
 */
#include "gui/common/events_processor.h"

#include <exception>
#include <utility>

#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {
constexpr const char* kOnEvent = "virtual result_t qel::gui::EventsProcessor::OnEvent(const qel::Event&)";
}

EventsProcessor::EventsProcessor(ura::IServiceLocator* locator)
    : ObjectRootEx(locator), m_receiverName(u"GuiEventsProcessor") {}

ura::result_t EventsProcessor::FinalConstruct() {
    URA_TRACE_TO(GetTracer(), ura::kTraceDetail, "FinalConstruct");
    const ura::result_t r = ura::CreateInstance<EventSubscription>(GetServiceLocator(), m_eventSubscription.Ref());
    if (URA_FAILED(r)) {
        URA_TRACE_FAILED_RESULT(GetTracer(), "ura::CreateInstance(GetServiceLocator(), m_eventSubscription.Ref())", r,
                                "Cannot create EventSubscription instance");
        return r;
    }
    return ura::sOk;
}

ura::result_t EventsProcessor::FinalRelease() {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug,
                 "FinalRelease"
                     << "()");
    return ura::sOk;
}

ura::result_t EventsProcessor::Subscribe(ura::IServiceLocator* remoteSl, const ura::types::string16_t& receiverName,
                                         const qel::EventFilter& filter, Callback callback) {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug,
                 "Subscribe"
                     << "(..., " << receiverName << ", ... )");
    // A running event thread reads the callback without a lock: never replace it under it.
    if (m_eventSubscription->IsSubscribed()) return m_eventSubscription->Subscribe(remoteSl, this, filter);
    m_receiverName = receiverName;
    // Set before the call below, as the event thread it starts may call OnEvent at once.
    m_callback = std::move(callback);
    return m_eventSubscription->Subscribe(remoteSl, this, filter);
}

ura::result_t EventsProcessor::Unsubscribe() {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug,
                 "Unsubscribe"
                     << "()");
    // Joins the event thread, so a call from the callback would wait for itself.
    return m_eventSubscription->Unsubscribe();
}

// An exception stops here: let through, it would leave the loop in EventSubscription::RunThread
// and end the thread, and later events would queue unread. RunThread ignores the result, so sFalse
// does not stop delivery. An empty callback ends up here too, since calling one throws
// std::bad_function_call.
ura::result_t EventsProcessor::OnEvent(const qel::Event& event) {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug,
                 kOnEvent << " " << static_cast<unsigned>(static_cast<std::uint32_t>(event.eventName)));
    try {
        return m_callback(event);
    } catch (const std::exception& e) {
        URA_TRACE_TO(GetTracer(), ura::kTraceError, kOnEvent << e.what());
    } catch (...) {
        URA_TRACE_TO(GetTracer(), ura::kTraceError, kOnEvent << ": unspecified error");
    }
    return ura::sFalse;
}

ura::result_t EventsProcessor::GetReceiverName(ura::types::string16_t& name) const {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug,
                 "virtual result_t qel::gui::EventsProcessor::GetReceiverName(ura::types::string16_t&) const");
    // Nothing to copy when the caller passed the member itself.
    if (&name != &m_receiverName) name = m_receiverName;
    return ura::sOk;
}

}  // namespace qel::gui
