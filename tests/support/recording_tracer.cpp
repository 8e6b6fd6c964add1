/*
 * Lends heap buffers to trace writers and turns each committed one into a stored line. A record
 * starts in GetRecordBuffer, may come back there for more room, and ends in CommitRecord, which
 * copies the text and frees the buffer. The map of lent buffers decides whether a request starts a
 * record or enlarges one. Readers return copies made under the mutex, so a test can look while
 * other threads trace.
 */
#include "recording_tracer.h"

#include <cstdlib>

#include "ura/trace/trace_stream.h"

namespace vorn::test {

RecordingTracer::~RecordingTracer() {
    // Buffers lent but never committed are still owned here, so a writer must not touch one once
    // the tracer is gone.
    for (auto& open : m_open) std::free(open.first);
}

ura::objptr_t<RecordingTracer> RecordingTracer::MakeCounted(std::uint32_t threshold) {
    auto* tracer = new RecordingTracer(threshold);
    tracer->m_counted = true;
    return ura::objptr_t<RecordingTracer>(tracer);
}

std::uint32_t RecordingTracer::Release() {
    const std::int32_t left = --m_refs;
    if (left == 0 && m_counted) delete this;
    return static_cast<std::uint32_t>(left);
}

ura::result_t RecordingTracer::QueryInterface(ura::iid_t iid, void** out) {
    if (iid != ura::IObject::iid && iid != ura::ITracer::iid) return ura::errors::eNoInterface;
    AddRef();
    *out = static_cast<ura::ITracer*>(this);
    return ura::sOk;
}

ura::result_t RecordingTracer::GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record,
                                               std::uint64_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null buffer, or one not on loan, starts a new record.
    auto open = record->buffer ? m_open.find(record->buffer) : m_open.end();
    if (open == m_open.end()) {
        // Checked only at the start: a record already open can still grow and commit after the
        // threshold is lowered. With threshold 3, level 3 is accepted and level 4 declined.
        if (level > m_threshold) return ura::errors::eNotSupported;
        char* buffer = static_cast<char*>(std::malloc(size ? size : 1));
        if (!buffer) return ura::errors::eOutOfMemory;
        m_open.emplace(buffer, level);
        record->buffer = buffer;
        return ura::sOk;
    }
    // A started record asks for more room; the bytes written so far must survive.
    ++m_growthRequests;
    // Here, as when realloc fails, the old buffer stays lent and intact, so the writer can still
    // commit what it has.
    if (m_refuseGrowth) return ura::errors::eOutOfMemory;
    char* grown = static_cast<char*>(std::realloc(open->first, size ? size : 1));
    if (!grown) return ura::errors::eOutOfMemory;
    // Saved before the erase invalidates the iterator. The entry needs a new key because realloc
    // may move the block, and the record keeps its first level whatever this call passed.
    const std::uint32_t recordLevel = open->second;
    m_open.erase(open);
    m_open.emplace(grown, recordLevel);
    record->buffer = grown;
    return ura::sOk;
}

ura::result_t RecordingTracer::CommitRecord(char* buffer, std::uint64_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto open = m_open.find(buffer);
    if (open == m_open.end()) {
        // The buffer is not freed, since memory that is not on loan does not belong to this
        // tracer.
        ++m_foreignCommits;
        return ura::errors::eInvalidArgument;
    }
    m_lines.push_back(Line{open->second, std::string(buffer, static_cast<std::size_t>(length))});
    std::free(buffer);
    m_open.erase(open);
    return ura::sOk;
}

void RecordingTracer::SetThreshold(std::uint32_t threshold) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threshold = threshold;
}

void RecordingTracer::RefuseGrowth(bool refuse) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseGrowth = refuse;
}

std::vector<RecordingTracer::Line> RecordingTracer::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> RecordingTracer::Texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    texts.reserve(m_lines.size());
    for (const auto& line : m_lines) texts.push_back(line.text);
    return texts;
}

std::string RecordingTracer::LastText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.empty() ? std::string() : m_lines.back().text;
}

std::size_t RecordingTracer::LineCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

std::size_t RecordingTracer::OpenRecords() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open.size();
}

std::size_t RecordingTracer::GrowthRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_growthRequests;
}

std::size_t RecordingTracer::ForeignCommits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_foreignCommits;
}

// Open records stay on loan, so one begun before this call can still add its line afterwards. The
// count of foreign commits is kept too.
void RecordingTracer::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
    m_growthRequests = 0;
}

}  // namespace vorn::test
