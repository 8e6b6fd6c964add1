#pragma once

// Task settings between their wire form ({serid, fields by name}) and the typed records the
// program casts to. One walker over the records' field tables does both directions:
//
//   ura::any_struct_t settings = codec::DecodeSettings(wire);   // holds e.g. an OdsSettings
//   codec::WireStruct back = codec::EncodeSettings(settings);
//
// An unknown serialisation id, a missing field or a field of another type throws CodecError;
// members the record does not know are ignored.

#include "task_codec.h"
#include "ura/util/rtl_impl/any_struct.h"

namespace product_service::codec {

// Serid 0 gives an empty structure.
ura::any_struct_t DecodeSettings(const WireStruct& wire);
// An empty structure gives serid 0.
WireStruct EncodeSettings(const ura::any_struct_t& settings);

// The malloc-backed allocator decoded structures live in.
ura::objptr_t<ura::IAllocator> MakeHeapAllocator();

}  // namespace product_service::codec
