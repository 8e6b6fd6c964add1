/*
 * Collects filter conditions into one query record and runs that record against the event storer
 * found behind a service locator. The add operations append to the same list in call order, and
 * that order matters: a filter can be joined differently depending on the condition just before
 * it. Query leaves the record unchanged, so the same filters can be run again, while Clear
 * prepares it for a new set.
 */
#include "gui/reports_manager/reports_actions.h"

#include "qel_common/records/event_filter.h"
#include "remote/interfaces/user_cred.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

// Returned when there is no connection or something raised before the store answered.
constexpr ura::result_t kQueryRaised = ura::errors::eUnspecified;

}  // namespace

void ReportsActions::SetLimit(std::uint32_t limit) {
    URA_TRACE_TO(m_tracer, ura::kTraceDebug, "void qel::gui::ReportsActions::SetLimit(uint32_t)limit = " << limit);
    m_query.limit = limit;
}

void ReportsActions::Clear() {
    m_query.conditions.clear();
    m_query.descendingOrder = true;
}

// Fills in the condition by hand and does not set its conjunction, so the default of
// QueryCondition stands however many id filters follow each other. The operator comes from the
// caller: id 5 with u"==" appends EventId == 5, with the value held as a signed 64-bit integer.
void ReportsActions::AddEventIDFilter(Event::IdType id, const ura::types::string16_t& operation) {
    URA_TRACE_TO(m_tracer, ura::kTraceDebug,
                 "void qel::gui::ReportsActions::AddEventIDFilter(qel::Event::IdType, const string16_t&) " << id);
    QueryCondition condition;
    condition.fieldName = u"EventId";
    condition.operation = operation;
    condition.value = ura::types::variant_t(static_cast<std::int64_t>(id));
    m_query.conditions.push_back(std::move(condition));
}

void ReportsActions::AddTaskIDFilter(std::uint64_t id) {
    URA_TRACE_TO(m_tracer, ura::kTraceDebug,
                 "void qel::gui::ReportsActions::AddTaskIDFilter(qel::core::TaskId) " << id);
    AppendTaskIdCondition(m_query.conditions, id);
}

void ReportsActions::AddTaskTypeFilter(const TaskType& type) {
    URA_TRACE_TO(
        m_tracer, ura::kTraceDebug,
        "void qel::gui::ReportsActions::AddTaskTypeFilter(const TaskType&) " << ura::text::ConvertUtf16ToUtf8(type));
    AppendTaskTypeCondition(m_query.conditions, type);
}

void ReportsActions::AddEventTypeFilter(std::uint32_t type) {
    URA_TRACE_TO(m_tracer, ura::kTraceDebug,
                 "void qel::gui::ReportsActions::AddEventTypeFilter(qel::types::EventName::Type) " << type);
    // The operator is fixed to equality here, and the value enters the variant as an unsigned
    // 32-bit number, unlike the event id above.
    AppendQueryCondition(m_query.conditions, u"EventType", u"==", ura::types::variant_t(type));
}

void ReportsActions::AddDateRangeFilter(std::int64_t from, std::int64_t to) {
    URA_TRACE_TO(
        m_tracer, ura::kTraceDebug,
        "void qel::gui::ReportsActions::AddDateRangeFilter(int64_t, int64_t) from='" << from << "' to='" << to << "'");
    AppendDateRangeConditions(m_query.conditions, from, to);
}

ura::result_t ReportsActions::Query(ura::IServiceLocator* remoteSl, ura::types::vector_t<Event>& events) const {
    try {
        URA_TRACE_TO(m_tracer, ura::kTraceDebug,
                     "void qel::gui::ReportsActions::Query(ura::types::vector_t<qel::Event>&) const");
        if (!remoteSl) {
            URA_TRACE_TO(m_tracer, ura::kTraceError, "No connection to product");
            return kQueryRaised;
        }
        ura::objptr_t<IEventStorer> storer;
        ura::result_t r = ura::GetInterface(remoteSl, storer.Ref());
        if (URA_FAILED(r)) {
            URA_TRACE_TO(m_tracer, ura::kTraceError,
                         "result = " << ura::detail::AsResultText(r) << " Cannot get IEventStorer");
            return r;
        }
        // The storer reference and the user credentials are obtained again for each call, so
        // nothing from an earlier connection is reused.
        r = storer->Query(m_query, events, UserCred::GetProductUserCred());
        if (URA_FAILED(r)) {
            URA_TRACE_TO(m_tracer, ura::kTraceError,
                         "result = " << ura::detail::AsResultText(r) << " cannot read events from product");
            return r;
        }
        // A code that passes the URA_FAILED test is folded into sOk, so callers see either sOk or
        // a failure.
        return ura::sOk;
    } catch (...) {
        // Has to run inside the catch block, because it works on the exception being handled.
        ura::ReportCurrentException(m_tracer);
        return kQueryRaised;
    }
}

}  // namespace qel::gui
