#pragma once

#include <string>
#include <vector>

#include "recording_tracer.h"
#include "ura/trace/get_tracer.h"

namespace vorn::test {

// Makes a recording tracer the process tracer for one test (GetTracer() reads it).
class TraceCapture {
public:
    explicit TraceCapture(std::uint32_t threshold = 1000) : m_tracer(threshold) {
        s_current = &m_tracer;
        ura::detail::SetProcessTracerSource(&Current);
    }
    ~TraceCapture() {
        ura::detail::SetProcessTracerSource(nullptr);
        s_current = nullptr;
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    RecordingTracer& Tracer() { return m_tracer; }

    // Texts of the lines written at level.
    std::vector<std::string> At(std::uint32_t level) const {
        std::vector<std::string> texts;
        for (const RecordingTracer::Line& line : m_tracer.Lines()) {
            if (line.level == level) texts.push_back(line.text);
        }
        return texts;
    }

private:
    static ura::ITracer* Current() noexcept { return s_current; }

    RecordingTracer m_tracer;
    static inline RecordingTracer* s_current = nullptr;
};

}  // namespace vorn::test
