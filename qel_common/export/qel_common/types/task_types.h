#pragma once

// Which protection component a task type belongs to, in the components page's
// numbering, for task events that carry only the task-type name.

#include <cstdint>
#include <optional>

#include "ura/types/string.h"

// The component number of a task type ("ODS" -> 13), matched exactly (case
// counts); empty for any other name, such as "Rollback".
std::optional<std::int32_t> FindTaskTypeByName(const ura::types::string16_t& taskType);
