/*
 * Tells scalar field ids from structure ids by exact match, so flag bits must be stripped first:
 * 0x12 is a scalar, while 0x2012, with the list flag, is not.
 */
#include "ura/storage/fields.h"

namespace ura::detail {

bool IsScalarFieldType(std::uint32_t type) noexcept {
    switch (type) {
        case kFieldBool:
        case kFieldString8:
        case kFieldUInt8:
        case kFieldString16:
        case kFieldUInt16:
        case kFieldUInt32:
        case kFieldUInt64:
        case kFieldDouble:
        case kFieldFloat:
        case kFieldInt8:
        case kFieldInt16:
        case kFieldInt32:
        case kFieldInt64:
        case kFieldDoubleSigned:
        case kFieldFloatSigned:
            return true;
        default:
            return false;
    }
}

}  // namespace ura::detail
