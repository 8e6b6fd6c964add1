#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace vorn::test {

// A tracer that keeps every committed line in memory. Thread-safe; accepts levels up to a
// threshold (lower numbers are the more important lines); can refuse to enlarge a record.
class RecordingTracer final : public ura::ITracer {
public:
    struct Line {
        std::uint32_t level;
        std::string text;
    };

    explicit RecordingTracer(std::uint32_t threshold = 1000) : m_threshold(threshold) {}
    ~RecordingTracer();

    // A heap object that its last release deletes, as the program's tracer is: an owner frees it
    // by dropping its reference, and whoever still holds one keeps it.
    static ura::objptr_t<RecordingTracer> MakeCounted(std::uint32_t threshold = 1000);

    // Stack or member object: references are counted but never delete it (unless MakeCounted).
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override;
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override;
    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override;
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override;

    // Levels above the threshold are declined; 0 declines everything.
    void SetThreshold(std::uint32_t threshold);
    // While set, every enlargement of a started record is answered with 0x80000041.
    void RefuseGrowth(bool refuse);

    [[nodiscard]] std::vector<Line> Lines() const;
    [[nodiscard]] std::vector<std::string> Texts() const;
    // Text of the last committed line; empty when there is none.
    [[nodiscard]] std::string LastText() const;
    [[nodiscard]] std::size_t LineCount() const;
    // Records started and not yet committed (each holds a lent buffer).
    [[nodiscard]] std::size_t OpenRecords() const;
    // Calls of slot 3 that asked to enlarge, granted or not.
    [[nodiscard]] std::size_t GrowthRequests() const;
    // Commits of a buffer this tracer never lent (or lent and took back already).
    [[nodiscard]] std::size_t ForeignCommits() const;
    void Clear();
    [[nodiscard]] std::int32_t References() const { return m_refs; }

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_threshold;
    bool m_refuseGrowth = false;
    std::map<char*, std::uint32_t> m_open;  // lent buffer -> level of its record
    std::vector<Line> m_lines;
    std::size_t m_growthRequests = 0;
    std::size_t m_foreignCommits = 0;
    std::atomic<std::int32_t> m_refs{0};
    bool m_counted = false;
};

}  // namespace vorn::test
