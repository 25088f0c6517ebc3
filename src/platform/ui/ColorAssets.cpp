/*
 * Looks up a colour by its asset name in a fixed table and returns it opaque, or nothing for a
 * name that is not there. The table is built on the first call and only read afterwards.
 */
#include "platform/ui/ColorAssets.h"

#include <map>

namespace ov::platform {

std::optional<QColor> namedColorAsset(const std::string& name) {
    // The values are red, green and blue, a byte each: 0xF79468 is 247, 148, 104.
    static const std::map<std::string, QRgb> assets = {
        {"orbel_orange_left", 0xF79468},
        {"orbel_orange_right", 0xF26A4B},
        {"textfield_border_color", 0xD9D9DE},
        {"tertiary_separator_color", 0xE5E5EA},
        {"tertiary_separator_color_light", 0xF2F2F5},
        {"checkbox_border_color", 0xBDBDC2},
        {"primary_text_color", 0x1C1C1C},
        {"secondary_text_color", 0x6C6E77},
        {"options_control_border_color", 0xE0E0E5},
        {"checkbox_unselected_background_color", 0xF5F5F7},
        {"green_color", 0x34B36A},
        {"options_control_background_color", 0xFAFAFB},
        {"notifications_text_color", 0x484848},
        {"notifications_unread_background_color", 0xFFF4F0},
        {"notifications_action_icon_background_color", 0xF2F2F5},
        {"thumbnail_background_color", 0xEDEDF0},
        {"webcam_position_border_unselected_color", 0xD6D6D6},
        {"webcam_position_unselected_color", 0xF0F0F2},
        {"shortcuts_tab_title_selected_text_color", 0x1C1C1C},
        {"shortcuts_tab_title_unselected_text_color", 0x8E8E93},
        {"switch_fill_color", 0xF9D3C7},
        {"switch_tint_color", 0xF47A58},
        {"upload_status_text_color", 0x484848},
        {"upload_background_color", 0xFFFFFF},
        {"upload_percentage_text_color", 0xF47A58},
        {"upload_progress_bar_background_color", 0xF0F0F2},
        {"page_indicator_unselected_color", 0xD6D6D6},
    };
    auto it = assets.find(name);
    // The match is exact, including case, and the caller must handle the empty result.
    if (it == assets.end()) {
        return std::nullopt;
    }
    // fromRgb() ignores the alpha byte, which is zero in these values, and makes the colour fully
    // opaque; fromRgba() would make each of them invisible.
    return QColor::fromRgb(it->second);
}

} // namespace ov::platform
