#pragma once

#include <stdexcept>

#include "ura/util/rtl_impl/meta_info.h"

namespace vorn::test {

// A serializable structure that counts its live instances and can fail its Nth copy.
struct SampleStruct {
    static constexpr ura::types::serid_t serid = 0x5A3F0001;
    static inline int live = 0;
    // 1 fails the next copy construction, 2 the one after, 0 never.
    static inline int failCopyIn = 0;

    int value = 0;

    SampleStruct() { ++live; }
    explicit SampleStruct(int v) : value(v) { ++live; }
    SampleStruct(const SampleStruct& other) : value(other.value) {
        if (failCopyIn > 0 && --failCopyIn == 0) throw std::runtime_error("copy failed");
        ++live;
    }
    SampleStruct& operator=(const SampleStruct&) = default;
    ~SampleStruct() { --live; }
};

inline const ura::SerObjDescriptorImpl<SampleStruct> kSampleDescriptor;
inline const ura::detail::struct_meta_info kSampleMeta{SampleStruct::serid,  0,       "SampleStruct",
                                                       sizeof(SampleStruct), nullptr, &kSampleDescriptor};

}  // namespace vorn::test
