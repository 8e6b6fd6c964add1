#pragma once

// Storage trees and byte streams, and the framework services that make them and fill them
// from serializable structures. The services live in loaded modules; the program reaches
// them by id through a service locator.

#include <cstdint>

#include "ura/rtl/object.h"
#include "ura/types/string.h"
#include "ura/types/variant.h"
#include "ura/util/rtl_impl/any_struct.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace ura {

// A byte stream.
class IIO : public IObject {
public:
    static constexpr iid_t iid = 0x0000000A;

    virtual result_t Read(void* buffer, std::uint32_t size, std::uint32_t* count) = 0;       // slot 3
    virtual result_t Write(const void* data, std::uint32_t size, std::uint32_t* count) = 0;  // slot 4
    // origin 0 begin, 1 current, 2 end; position may be null.
    virtual result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* position) = 0;  // slot 5
    virtual result_t GetPosition(std::uint64_t* position) = 0;                                      // slot 6
    virtual result_t GetSize(std::uint64_t* size) = 0;                                              // slot 7
    virtual result_t SetSize(std::uint64_t size) = 0;                                               // slot 8
    virtual result_t Flush() = 0;                                                                   // slot 9

protected:
    ~IIO() = default;
};

// One node of a storage tree: named child nodes and named values, both enumerated by index.
// Name reads follow the buffer protocol: without a buffer *length becomes the length with the
// terminator; with a buffer of *length bytes the name is copied, else 0x80000044.
class IStorage : public IObject {
public:
    static constexpr iid_t iid = 0xFCBEDE64;

    virtual result_t CreateNode(const char* name, IStorage** child) = 0;  // slot 3
    // Removes the child with everything under it; the children after it move up one index.
    virtual result_t RemoveNode(const char* name) = 0;  // slot 4
    // 0x8000004C when there is no such child.
    virtual result_t OpenNode(const char* name, IStorage** child) = 0;                            // slot 5
    virtual result_t GetName(char* buffer, std::uint32_t* length) = 0;                            // slot 6
    virtual result_t GetNodesCount(std::uint32_t* count) = 0;                                     // slot 7
    virtual result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* length) = 0;   // slot 8
    virtual result_t GetNode(std::uint32_t index, IStorage** child) = 0;                          // slot 9
    virtual result_t GetValuesCount(std::uint32_t* count) = 0;                                    // slot 10
    virtual result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* length) = 0;  // slot 11
    // Creates or replaces the value.
    virtual result_t SetValue(const char* name, const types::variant_t* value, std::uint32_t flags) = 0;  // slot 12
    // 0x8000004C when there is no such value.
    virtual result_t GetValue(const char* name, types::variant_t* value, std::uint32_t flags) = 0;  // slot 13
    virtual result_t Reserved14() { return errors::eNotSupported; }                                 // slot 14
    virtual result_t Flush() = 0;                                                                   // slot 15

protected:
    ~IStorage() = default;
};

class IStorageFactory : public IObject {
public:
    static constexpr iid_t iid = 0x47EAA67D;

    // A new, empty tree; stream may be null.
    virtual result_t CreateStorage(IIO* stream, const char* rootName, IStorage** storage) = 0;  // slot 3
    // The tree held in a non-empty stream.
    virtual result_t OpenStorage(IIO* stream, bool flag, IStorage** storage) = 0;  // slot 4

protected:
    ~IStorageFactory() = default;
};

// A structure as the serializer takes it: value, meta information and allocator.
struct serializable_ref {
    const void* value;
    const detail::struct_meta_info* meta;
    IAllocator* allocator;
};

// The failure of a Read.
class IStorageError : public IObject {
public:
    static constexpr iid_t iid = 0x5E7A0E11;

    virtual result_t GetCode(std::int32_t* code) = 0;                     // slot 3
    virtual result_t GetDescription(types::string16_t* description) = 0;  // slot 4

protected:
    ~IStorageError() = default;
};

struct storage_location {
    types::string8_t path;       // dotted names of the nodes above the value
    types::string8_t valueName;  // the value's own name
};

// Where the failing value of a Read stands; asked of the error object.
class IStorageErrorLocation : public IObject {
public:
    static constexpr iid_t iid = 0xFEC74DE4;

    virtual result_t GetNode(IStorage** node) = 0;                 // slot 3
    virtual result_t GetLocation(storage_location* location) = 0;  // slot 4

protected:
    ~IStorageErrorLocation() = default;
};

class IStorageSerializer : public IObject {
public:
    static constexpr iid_t iid = 0x7CC64BFF;

    // Writes the structure under the storage's root.
    virtual result_t Write(const serializable_ref* structure, IStorage* storage, std::uint32_t flags,
                           std::uint32_t reserved) = 0;  // slot 3
    // Builds a structure from the tree; on failure *error describes it.
    virtual result_t Read(any_struct_t* structure, IStorage* storage, std::uint32_t reserved,
                          IStorageError** error) = 0;  // slot 4

protected:
    ~IStorageSerializer() = default;
};

class IJsonStorageFactory : public IObject {
public:
    static constexpr iid_t iid = 0xFA2D0570;

    // A tree that writes itself as JSON text into stream on Flush.
    virtual result_t CreateJsonStorage(IIO* stream, std::uint32_t reserved1, std::uint32_t reserved2,
                                       IStorage** storage) = 0;  // slot 3

protected:
    ~IJsonStorageFactory() = default;
};

}  // namespace ura
