/*
 * Opens or creates a storage tree through the factory obtained from the locator, and reads names
 * out of tree nodes as strings. The three name readers differ only in the node method their lambda
 * wraps; one shared template runs the two-call length protocol for them. Outputs are assigned only
 * on success, so a caller's earlier value survives a failure.
 */
#include "ura/storage/storage_tools.h"

#include "ura/rtl/objclient.h"

namespace ura::storage {

namespace {

// Sizing call, then the call with a buffer of that size.
template <class Call>
result_t ReadName(Call call, std::string& name) {
    std::uint32_t length = 0;
    result_t r = call(nullptr, &length);
    if (Failed(r) && r != errors::eBufferTooSmall) return r;
    // Room for the terminator too; it is cut off below.
    std::string text(length, '\0');
    std::uint32_t filled = length;
    r = call(length > 0 ? text.data() : nullptr, &filled);
    if (Failed(r)) return r;
    // The reported length counts the terminator: 6 for "Sales" keeps 5 characters. A length of 0
    // gives an empty name instead of wrapping below zero.
    text.resize(filled > 0 ? filled - 1 : 0);
    name = std::move(text);
    return r;
}

}  // namespace

result_t CreateStorage(IServiceLocator* locator, IIO* stream, bool flag, const char* rootName,
                       objptr_t<IStorage>& storage) {
    objptr_t<IStorageFactory> factory;
    result_t r = GetInterface(locator, factory.Ref());
    if (Failed(r)) return r;
    objptr_t<IStorage> made;
    if (!stream) {
        r = factory->CreateStorage(nullptr, rootName, made.Ref());
    } else {
        std::uint64_t size = 0;
        r = stream->GetSize(&size);
        if (Failed(r)) return r;
        // flag matters only when opening and rootName only when creating, so a stream that already
        // has content ignores the name passed in.
        r = size != 0 ? factory->OpenStorage(stream, flag, made.Ref())
                      : factory->CreateStorage(stream, rootName, made.Ref());
    }
    if (Succeeded(r)) storage = std::move(made);
    return r;
}

result_t GetName(IStorage* node, std::string& name) {
    return ReadName([node](char* buffer, std::uint32_t* length) { return node->GetName(buffer, length); }, name);
}

result_t GetValueName(IStorage* node, std::uint32_t index, std::string& name) {
    return ReadName(
        [node, index](char* buffer, std::uint32_t* length) { return node->GetValueName(index, buffer, length); }, name);
}

result_t GetNodeName(IStorage* node, std::uint32_t index, std::string& name) {
    return ReadName(
        [node, index](char* buffer, std::uint32_t* length) { return node->GetNodeName(index, buffer, length); }, name);
}

}  // namespace ura::storage
