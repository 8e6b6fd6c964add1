/*
 * Answers interface requests from a table that is sorted once at construction and then
 * binary-searched under a mutex; a hit is returned with a reference added for the caller.
 */
#include "gui/vorn_gui/qel_service_locator.h"

#include <algorithm>
#include <ios>

#include "ura/trace/trace.h"

namespace qel {

QelServiceLocator::QelServiceLocator(ura::IServiceLocator* parent, std::initializer_list<Entry> entries)
    : SimpleObjectBase(parent), m_interfaces(entries) {
    // A stable sort keeps entries that share an id in the order given, which decides the one a
    // lookup finds.
    std::stable_sort(m_interfaces.begin(), m_interfaces.end(),
                     [](const Entry& a, const Entry& b) { return a.iid < b.iid; });
}

ura::result_t QelServiceLocator::GetInterface(ura::iid_t iid, std::uint32_t serviceKey, void** out) {
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, "[QelServiceLocator] Interface requested: 0x" << std::hex << iid);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_interfaces.empty()) return ura::errors::eNoInterface;
    const auto it = std::lower_bound(m_interfaces.begin(), m_interfaces.end(), iid,
                                     [](const Entry& e, ura::iid_t id) { return e.iid < id; });
    // With entries (5, key 1) and (5, key 2), asking for 5 with key 2 fails: the search stops at
    // key 1.
    if (it == m_interfaces.end() || it->iid != iid || (serviceKey != 0 && serviceKey != it->serviceKey))
        return ura::errors::eNoInterface;
    URA_TRACE_TO(GetTracer(), ura::kTraceDebug, "Interface is provided by QelServiceLocator");
    it->object->AddRef();
    *out = it->object;
    return ura::sOk;
}

}  // namespace qel
