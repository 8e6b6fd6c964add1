#pragma once

#include <cstddef>
#include <cstdint>

#include "ura/types/string.h"

namespace qel {

// How the application loader starts the older component platform. The loader library
// reads the record in the framework's layout, so the fields keep this order and width.
struct TesselConfig {
    // Never filled by this program; present only to keep the layout.
    struct OptionalGroup {
        ura::string16_t first;
        ura::string16_t second;
        ura::string8_t text;
        std::uint64_t word;
    };

    ura::string16_t loaderModule;
    ura::string16_t parametersModule;
    ura::string16_t reservedText;
    std::int32_t number = 0;
    alignas(OptionalGroup) unsigned char group[sizeof(OptionalGroup)] = {};
    bool groupPresent = false;
};

static_assert(offsetof(TesselConfig, number) == 3 * sizeof(ura::string16_t));
static_assert(offsetof(TesselConfig, group) % alignof(std::uint64_t) == 0);
static_assert(offsetof(TesselConfig, groupPresent) ==
              offsetof(TesselConfig, group) + sizeof(TesselConfig::OptionalGroup));

}  // namespace qel
