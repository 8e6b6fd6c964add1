/*
 * Turns the exception being handled into trace text and one result code. ReportCurrentException
 * opens a trace record if the tracer accepts, then follows the chain of nested exceptions, passing
 * each to ReportException, which picks text and result by dynamic type. For framework exceptions
 * the code comes from the record's properties through get_exception_result. Without a stream no
 * text is built and only the outermost exception is examined.
 */
#include "ura/exceptions/report.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

#include "ura/exceptions/append_integer.h"
#include "ura/exceptions/exceptions.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace ura {
namespace detail {
namespace {

constexpr std::int32_t kTypeInt32 = 20;
constexpr std::int32_t kTypeUInt32 = 21;
constexpr std::int32_t kTypeString8 = 7;

// The property's value when it is there with the expected type code.
const void* PropertyValue(const exception& e, std::string_view name, std::int32_t typeCode) noexcept {
    const exception_property* p = e.find_property(name);
    // A wrong type code counts as absent, which keeps the callers' casts valid and lets
    // get_exception_result go on to the next property.
    if (!p || p->value.kind != typeCode || !p->value.value) return nullptr;
    return p->value.value;
}

// The dynamic loader's error text: what ResultFromErrno gives for 0, 0xFFFF and above 0xFFFF.
result_t ModuleResult(const types::string8_t& text) noexcept {
    std::string_view loaderText(text.data(), text.size());
    if (loaderText.size() > 255) loaderText = loaderText.substr(0, 255);
    if (loaderText.empty()) return sOk;
    if (loaderText.size() > 16 && loaderText.substr(0, 17) == "undefined symbol:") return errors::eSymbolNotFound;
    return errors::ePlatformUnspecified;
}

result_t ReportingResult(const exception& e) noexcept {
    const result_t r = get_exception_result(e);
    // An exception must not be reported as success, so a carried result of 0 or more becomes
    // eExceptionWithSuccess.
    return r < 0 ? r : errors::eExceptionWithSuccess;
}

void WriteLocationText(const Exception& e, TraceStream* stream) noexcept {
    if (!stream) return;
    const types::string16_t text = GetDescriptionWithLocation(e);
    stream->write_utf16(text.data(), text.size());
}

result_t WriteWhat(TraceStream* stream, const char* text, result_t result) noexcept {
    if (stream) *stream << text;
    return result;
}

}  // namespace

result_t get_exception_result(const exception& e) noexcept {
    if (const void* v = PropertyValue(e, "ura.result", kTypeInt32)) return *static_cast<const std::int32_t*>(v);
    if (const void* v = PropertyValue(e, "os.result", kTypeUInt32))
        return ResultFromErrno(*static_cast<const std::uint32_t*>(v));
    if (const void* v = PropertyValue(e, "os.module_result", kTypeString8))
        return ModuleResult(*static_cast<const types::string8_t*>(v));
    return errors::eExceptionHasNoResult;
}

types::string16_t GetDescriptionWithLocation(const Exception& e) noexcept {
    try {
        types::string16_t text = e.GetDescription();
        text.append(u". At ");
        if (e.file() && *e.file()) text.append(text::ConvertMultibyteToUtf16(e.file()));
        text.append(u"(");
        text::detail::append_integer(text, text::detail::format_spec{0, 10, -1, 1, u' ', 0},
                                     static_cast<std::int32_t>(e.line()));
        text.append(u") ");
        return text;
    } catch (...) {
        return types::string16_t();
    }
}

result_t ReportException(const std::exception_ptr& p, TraceStream* stream) noexcept {
    if (!p) return errors::eNoCurrentException;
    try {
        // Rethrowing lets the handlers sort by dynamic type. The first match wins, so derived
        // classes have to stand before their bases, with std::exception last of the named types.
        std::rethrow_exception(p);
    } catch (const ResultCodeException& e) {
        WriteLocationText(e, stream);
        return ReportingResult(e);
    } catch (const Exception& e) {
        // Even with a "ura.result" property: only the result-code classes stand for a code.
        WriteLocationText(e, stream);
        return errors::eExceptionHasNoResult;
    } catch (const exception& e) {
        return WriteWhat(stream, e.what(), ReportingResult(e));
    } catch (const std::bad_alloc& e) {
        return WriteWhat(stream, e.what(), errors::eOutOfMemory);
    } catch (const std::bad_cast& e) {
        return WriteWhat(stream, e.what(), errors::eBadCast);
    } catch (const std::length_error& e) {
        return WriteWhat(stream, e.what(), errors::eInvalidSize);
    } catch (const std::out_of_range& e) {
        return WriteWhat(stream, e.what(), errors::eOutOfRange);
    } catch (const std::invalid_argument& e) {
        return WriteWhat(stream, e.what(), errors::eInvalidArgument);
    } catch (const std::exception& e) {
        return WriteWhat(stream, e.what(), errors::eExceptionHasNoResult);
    } catch (...) {
        return WriteWhat(stream, "unknown exception", errors::eUnknownException);
    }
}

}  // namespace detail

result_t ReportCurrentException(ITracer* tracer, const char* prefix) noexcept {
    // Declared before the stream, which receives its address, so that it is destroyed after it.
    detail::TraceRecord record;
    std::optional<detail::TraceStream> stream;
    if (tracer && detail::TraceRecord::Begin(&record, tracer, kTraceError)) {
        stream.emplace(&record);
        if (prefix) *stream << prefix << " ";
    }
    detail::TraceStream* out = stream ? &*stream : nullptr;

    std::exception_ptr p = std::current_exception();
    result_t result = sOk;
    while (p) {
        const result_t r = detail::ReportException(p, out);
        // ReportException gives a failure code for a real exception, so sOk means nothing is
        // recorded yet and the outermost result is kept. A RuntimeError with a nested bad_alloc
        // returns eExceptionHasNoResult, though both texts are written.
        if (result == sOk) result = r;
        if (!out) break;  // the nested ones only add text
        try {
            std::rethrow_exception(p);
        } catch (const std::nested_exception& nested) {
            // The pointer is null when nothing was being handled as the outer exception was made;
            // the loop then ends as it does for an exception without nesting.
            p = nested.nested_ptr();
        } catch (...) {
            p = nullptr;
        }
    }
    // Committing after the loop puts the prefix and the whole chain into one trace record.
    if (out) out->Commit();
    return result != sOk ? result : errors::eNoCurrentException;
}

}  // namespace ura
