#pragma once

// Helpers over the storage services: making a tree, and reading names with the buffer protocol.

#include <string>

#include "ura/storage/storage.h"

namespace ura::storage {

// With no stream a new tree with that root name; with a stream the tree it holds, or a new one
// when it is empty. The factory's result.
result_t CreateStorage(IServiceLocator* locator, IIO* stream, bool flag, const char* rootName,
                       objptr_t<IStorage>& storage);

// Name reads: a failure other than "Buffer too small" on the sizing call ends the read and
// leaves name as it was.
result_t GetName(IStorage* node, std::string& name);
result_t GetValueName(IStorage* node, std::uint32_t index, std::string& name);
result_t GetNodeName(IStorage* node, std::uint32_t index, std::string& name);

}  // namespace ura::storage
