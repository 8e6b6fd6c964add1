#include "ura/system/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "ura/text/conversions.h"

namespace ura::detail {

namespace {

constexpr std::size_t kMaxText = 255;
constexpr std::string_view kUndefinedSymbol = "undefined symbol:";
constexpr std::string_view kNoLoaderText = "dlerror returned nullptr";

}  // namespace

void ModuleResultText::Assign(std::string_view text) noexcept {
    const std::size_t length = std::min(text.size(), kMaxText);
    if (length != 0) std::memcpy(m_field, text.data(), length);
    m_field[length] = '\0';
    m_field[kMaxText] = static_cast<char>(kMaxText - length);
}

std::string_view ModuleResultText::Text() const noexcept {
    return std::string_view(m_field, kMaxText - static_cast<unsigned char>(m_field[kMaxText]));
}

result_t ModuleResultText::Result() const noexcept {
    // The loader's texts map like these pseudo error numbers.
    const std::string_view text = Text();
    if (text.empty()) return ResultFromErrno(0);
    if (text.substr(0, kUndefinedSymbol.size()) == kUndefinedSymbol)
        return ResultFromErrno(0xFFFF);
    return ResultFromErrno(0x10000);
}

std::string ShortenOpenError(std::string text, std::string_view path) {
    if (text.size() <= kMaxText) return text;
    if (path.size() <= 6) return text.substr(0, kMaxText);
    const std::size_t slash = path.rfind('/');
    const std::string_view directory = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    if (!directory.empty()) {
        std::size_t end = text.size();
        while (end >= directory.size()) {
            const std::size_t at = text.rfind(directory.data(), end - directory.size(), directory.size());
            if (at == std::string::npos) break;
            text.replace(at, directory.size(), "<path>");
            end = at;
        }
    }
    return text.size() <= kMaxText ? text : text.substr(text.size() - kMaxText);
}

namespace {

// The text of a failed dlopen, shortened; the raw text's start if there is no memory for that.
void AssignOpenError(ModuleResultText& status, const char* error, std::string_view path) noexcept {
    if (!error) {
        status.Assign(kNoLoaderText);
        return;
    }
    try {
        status.Assign(ShortenOpenError(error, path));
    } catch (...) {
        status.Assign(error);
    }
}

// The text of a failed dlsym from "undefined symbol:" on, when the loader says so.
void AssignLookupError(ModuleResultText& status, const char* error) noexcept {
    if (!error) {
        status.Assign(kNoLoaderText);
        return;
    }
    std::string_view text(error);
    const std::size_t at = text.find(kUndefinedSymbol);
    if (at != std::string_view::npos) text.remove_prefix(at);
    status.Assign(text);
}

}  // namespace

result_t LoadModuleObjectFactoryUtf8(void** module, const std::string& path, void** object) noexcept {
    // dlopen of an empty name would hand back the program itself.
    if (path.empty()) return errors::ePlatformUnspecified;
    ModuleResultText status;

    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) {
        AssignOpenError(status, dlerror(), path);
        // A failed open fails the call whatever the loader said.
        return Failed(status.Result()) ? status.Result() : errors::ePlatformUnspecified;
    }
    *module = handle;

    dlerror();
    auto entry = reinterpret_cast<GetObjectFactoryFn>(dlsym(handle, kObjectFactoryEntryName));
    if (!entry) {
        AssignLookupError(status, dlerror());
        return Failed(status.Result()) ? status.Result() : errors::ePlatformUnspecified;
    }

    IObjectFactory* factory = nullptr;
    result_t r = entry(nullptr, kModuleFactoryClassId, &factory);
    if (Succeeded(r)) {
        // A module that reports success without a factory is broken; do not call through null.
        r = factory ? factory->CreateInstance(nullptr, kModuleObjectIid, object) : errors::eUnexpected;
    }
    if (factory) factory->Release();
    return r;
}

result_t LoadModuleObjectFactory(void** module, const char16_t* fileName, void** object) noexcept {
    std::string path;
    if (fileName) {
        try {
            path = text::ConvertUtf16ToUtf8(fileName, std::char_traits<char16_t>::length(fileName));
        } catch (...) {
            // Out of memory: the loader's text would read "can't convert fileName".
            return errors::ePlatformUnspecified;
        }
    }
    return LoadModuleObjectFactoryUtf8(module, path, object);
}

}  // namespace ura::detail
