/*
 * Sets the binary contract by which the program lists, configures, runs and reports on the
 * service's tasks. The methods return a result code and put any answer into a reference the caller
 * supplies. Slot numbers follow from the order of declaration, so a method can be neither moved
 * nor removed without shifting those after it. The list, settings, schedule, control and deletion
 * calls carry the caller's UserCred, while slots 25 and 26 take none.
 */
#pragma once

// Tasks of the product: list, settings, schedule, control and statistics. Slots the program
// does not call are placeholders, so the later ones keep their numbers.

#include <cstdint>

#include "loader/app_core/anyptr.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/records/task_info.h"
#include "remote/interfaces/user_cred.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/util/rtl_impl/any_struct.h"

class IQelTaskManager : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x887632C7;

    virtual ura::result_t GetTaskList(ura::types::vector_t<qel::core::TaskInfo>& tasks,
                                      const UserCred& cred) = 0;  // slot 3
    // Pure like the named methods, so an implementation has to define the placeholders too.
    // Dropping just this one would move StartTask from slot 14 to 13, and callers built with the
    // old order would reach the wrong method.
    virtual ura::result_t Unused4() = 0;
    virtual ura::result_t Unused5() = 0;
    virtual ura::result_t Unused6() = 0;
    virtual ura::result_t Unused7() = 0;
    virtual ura::result_t Unused8() = 0;
    virtual ura::result_t Unused9() = 0;
    virtual ura::result_t Unused10() = 0;
    // messages is a second output beside the result code.
    virtual ura::result_t SetSettings3(const ura::types::string16_t& taskIdOrName, const ura::any_struct_t& settings,
                                       qel::ValidationMessages& messages, const UserCred& cred) = 0;  // slot 11
    virtual ura::result_t GetTaskSchedule(const ura::types::string16_t& taskName, qel::TaskSchedule& schedule,
                                          const UserCred& cred) = 0;  // slot 12
    virtual ura::result_t Unused13() = 0;
    virtual ura::result_t StartTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) = 0;  // 14
    virtual ura::result_t StopTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) = 0;   // 15
    virtual ura::result_t Unused16() = 0;
    virtual ura::result_t DeleteTask(const ura::types::string16_t& taskName, const UserCred& cred) = 0;  // 17
    virtual ura::result_t Unused18() = 0;
    virtual ura::result_t Unused19() = 0;
    virtual ura::result_t PauseTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) = 0;   // 20
    virtual ura::result_t ResumeTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) = 0;  // 21
    virtual ura::result_t Unused22() = 0;
    // Slot 23: a qel::OxsStatistic (type 0xD68120ED) in statistic.
    virtual ura::result_t GetStatistic(const ura::types::string16_t& taskName, ura::any_struct_t& statistic,
                                       const UserCred& cred) = 0;
    // Slot 24: one qel::OxsStatistic each, also of tasks no longer listed.
    virtual ura::result_t GetStatistics(ura::types::vector_t<ura::any_struct_t>& statistics, const UserCred& cred) = 0;
    virtual ura::result_t GetOdsStatistics(qel::ScanStatistic& statistic) = 0;       // slot 25
    // Takes a whole task record, the type GetTaskList fills, where GetStatistic identifies its
    // task by text.
    virtual ura::result_t DeleteTaskStatistic(const qel::core::TaskInfo& task) = 0;  // slot 26

protected:
    // Protected, so code holding this interface pointer cannot delete the object through it.
    ~IQelTaskManager() = default;
};
