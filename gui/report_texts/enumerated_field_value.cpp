/*
 * Turns an event field's value into text, choosing the converter by the variant's type tag.
 */
#include "gui/report_texts/enumerated_field_value.h"

#include "qel_common/tools/setting_value_text.h"
#include "qel_common/tools/setting_values.h"
#include "qel_common/tools/variant_to_string.h"

namespace qel::gui {

std::string FormatEnumeratedFieldValue(const std::string& name, const ura::types::variant_t& value) {
    switch (value.tag()) {
        case ura::types::kVariantUInt32:
            return tools::SettingValueToString(name, value.as_uint32());
        case ura::types::kVariantString8:
        case ura::types::kVariantString16:
            return tools::SettingValueTextToString(name, VariantToString(value));
        // Numbers of another width or sign also land here: they are printed without looking up a
        // name for them.
        default:
            return VariantToString(value);
    }
}

}  // namespace qel::gui
