/*
 * Defines the shared platform state; spin count 1 yields after every failed try.
 */
#include "loader/legacy/tessel_globals.h"

hOBJECT g_root = nullptr;
qel::TesselObjectHolder g_tesselObjectHolder;
std::uint32_t g_tesselSpinCount = 1;
