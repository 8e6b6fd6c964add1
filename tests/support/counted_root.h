#pragma once

// A root locator holding an allocator and a recording tracer, both freed by their last release,
// as the program's are: a test frees them while a closed model's work may still hold them.

#include "map_service_locator.h"
#include "recording_tracer.h"

namespace vorn::test {

struct CountedRoot {
    ura::objptr_t<RecordingTracer> tracer;
    ura::objptr_t<MapServiceLocator> root;
};

inline CountedRoot MakeCountedRoot(ura::IAllocator* allocator) {
    CountedRoot made{RecordingTracer::MakeCounted(), MapServiceLocator::MakeCounted()};
    made.root->Add(ura::IAllocator::iid, allocator);
    made.root->Add(ura::ITracer::iid, made.tracer.get());
    return made;
}

}  // namespace vorn::test
