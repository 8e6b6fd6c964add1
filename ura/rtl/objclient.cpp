#include "ura/rtl/objclient.h"

#include <stdexcept>

namespace ura {
namespace detail {

// Interim until the exception family lands: carries the code of a failed required fetch.
class RequiredInterfaceError : public std::runtime_error {
public:
    explicit RequiredInterfaceError(result_t code) : std::runtime_error("Can't get interface"), m_code(code) {}
    result_t code() const noexcept { return m_code; }

private:
    result_t m_code;
};

void FetchRequiredInterface(IServiceLocator* locator, iid_t iid, std::uint32_t serviceKey, void** out) {
    const result_t r = locator->GetInterface(iid, serviceKey, out);
    if (Failed(r)) throw RequiredInterfaceError(r);
}

result_t TraceCreateFailure(IServiceLocator*, result_t code, const char*) { return code; }

result_t ReportConstructionException(IServiceLocator*) {
    try {
        throw;
    } catch (const RequiredInterfaceError& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return errors::eOutOfMemory;
    } catch (...) {
        return errors::eUnknownException;
    }
}

}  // namespace detail
}  // namespace ura
