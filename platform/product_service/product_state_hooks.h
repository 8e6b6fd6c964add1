#pragma once

// Where the task engine reaches the application-information and backup state: the engine calls
// these at the points a task reaches, the state side keeps what they change. A null hooks
// object does nothing. They are called with the engine's lock held, so that their effects keep
// the order of the task's events: a hook must not call back into the engine.

#include <cstdint>
#include <string>

namespace product_service {

// One object a scan saved to the backup storage before it was cured or deleted.
struct SavedDetection {
    std::uint64_t taskId = 0;
    std::string taskType;          // "ODS", "ContainerScan", ...
    std::string path;              // the object's path
    std::string detectName;        // the threat's name
    std::int32_t detectType = 0;   // qel::types::DetectType
    std::int32_t dangerLevel = 0;  // qel::types::DangerLevel
    std::uint64_t size = 0;
};

class ProductStateHooks {
public:
    virtual ~ProductStateHooks() = default;

    // A task reached Stopped: by itself (success says how it ended) or at a caller's request.
    // The last scan time follows the full scan, the last update time a successful update.
    virtual void OnTaskFinished(std::uint64_t taskId, const std::string& type, bool success) = 0;
    // An update applied its bases (ok) or failed.
    virtual void OnUpdateApplied(bool ok) = 0;
    // The rollback task started (running) or ended; the rollback-available flag is false while
    // it runs and is set again before the rollback's result event goes out.
    virtual void OnRollbackState(bool running) = 0;
    // The OAS task (File_Threat_Protection) was started or stopped.
    virtual void OnOasEnabled(bool enabled) = 0;
    // A detection saved to backup: the item is queryable when this returns; the state side
    // sends ObjectSavedToBackup.
    virtual void SaveDetectionToBackup(const SavedDetection& detection) = 0;
};

}  // namespace product_service
