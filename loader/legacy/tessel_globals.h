#pragma once

// Process-wide state of the older component platform inside the program.

#include <cstdint>

#include "loader/legacy/iobj.h"
#include "loader/legacy/tessel_object_holder.h"

// The platform's root object, filled by the root provider while the platform starts.
extern hOBJECT g_root;

// Empty unless the platform puts an object there; released at process exit.
extern qel::TesselObjectHolder g_tesselObjectHolder;

// Failed tries of the holder's spin lock before the thread yields.
extern std::uint32_t g_tesselSpinCount;
