#pragma once

// Test hooks of the stand-in loader; the product's loader has none. Read from the environment
// at the start of each run:
//   VORN_STANDIN_FAIL    steps that fail, separated by commas: "service-manager" (starting the
//                        service manager answers 0x80000045), "transport" (the root locator has
//                        no transport host), "tracer" (the root locator has no tracer)
//   VORN_STANDIN_EVENTS  a file to which the run's life events are appended, one line each:
//                        "root locator handed out", "service manager started", "transport
//                        opened", "tracer handed out", "tracer released", "transport stopped",
//                        "service manager stopped", "root locator released"
// With either set, the application gets a root locator that watches what it hands out.

#include <memory>
#include <string>

#include "ura/rtl/object.h"

namespace app_core::standin {

class RunHooks {
public:
    // Null when neither variable is set.
    static std::shared_ptr<RunHooks> FromEnvironment();

    [[nodiscard]] bool Fails(const std::string& step) const;
    void Record(const char* event) const noexcept;

private:
    std::string m_failures;  // ",step,step,"
    std::string m_eventsFile;
};

// A locator in front of root for the application; counted, with one reference for the caller.
ura::IServiceLocator* WatchRootLocator(ura::IServiceLocator* root, std::shared_ptr<RunHooks> hooks);

}  // namespace app_core::standin
