#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ura/result.h"
#include "ura/rtl/object.h"

namespace ura {

// What a component module's entry point hands out: slot 3 creates an object of the module.
class IObjectFactory : public IObject {
public:
    virtual result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) = 0;

protected:
    ~IObjectFactory() = default;
};

namespace detail {

// Exported by every component module.
constexpr char kObjectFactoryEntryName[] = "uraGetObjectFactory";
using GetObjectFactoryFn = result_t (*)(IServiceLocator* locator, std::uint32_t classId, IObjectFactory** factory);

// The class asked of the entry point, and the interface asked of its factory.
constexpr std::uint32_t kModuleFactoryClassId = 0x79470E9C;
constexpr iid_t kModuleObjectIid = 0x8A2F6563;

// The loader's error text in a fixed 256-byte field: up to 255 characters, a zero, and in
// the last byte 255 minus the length (0xFF: empty, that is success).
class ModuleResultText {
public:
    ModuleResultText() noexcept { Assign({}); }
    // Keeps the first 255 characters.
    void Assign(std::string_view text) noexcept;
    [[nodiscard]] std::string_view Text() const noexcept;
    // Empty 0; "undefined symbol:..." 0x80010107; any other text 0x80010100.
    [[nodiscard]] result_t Result() const noexcept;

private:
    char m_field[256];
};

// A failed dlopen's text cut to 255 characters. Long texts keep their end, with the
// path's directory replaced by "<path>" when the path is longer than 6 characters.
std::string ShortenOpenError(std::string text, std::string_view path);

// Opens a module (UTF-8 path) with RTLD_NOW, stores its handle in *module, and creates
// the module's object (kModuleObjectIid) through its factory into *object. Never throws.
// Open failures leave *module untouched; later failures leave the open handle there for
// the caller to dlclose.
result_t LoadModuleObjectFactoryUtf8(void** module, const std::string& path, void** object) noexcept;

// The same for a NUL-terminated UTF-16 file name, converted to UTF-8 first. A null or empty
// name is refused with 0x80010100: dlopen would hand back the program itself.
result_t LoadModuleObjectFactory(void** module, const char16_t* fileName, void** object) noexcept;

}  // namespace detail

}  // namespace ura
