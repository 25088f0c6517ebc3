/*
 * Supplies the application's colours as functions that return a reference to a constant. Each
 * colour is built on the first call, either from a named asset or from numbers written here, and
 * then kept, so later calls cost almost nothing. Some functions only forward to another one and so
 * share its object. Others hold equal values in objects of their own and can be changed
 * separately.
 */
#include "Tessakit/Palette.h"

#include "Tessakit/ViewHelpers.h"
#include "platform/ui/ColorAssets.h"

namespace ov::NSColor {

namespace {

// A misspelt name compiles and shows up only when the colour is first used.
QColor asset(const char* name) {
    auto color = platform::namedColorAsset(name);
    Q_ASSERT_X(color, "NSColor", name); // every name ships with the application
    // Where assertions are compiled out, a missing asset gives magenta, which stands out on
    // screen, and not an empty optional being read.
    return color.value_or(QColor(Qt::magenta));
}

// Components are fractions from 0 to 1, unlike the whole numbers passed to NSColor::fromRGB
// further down.
QColor standardRGB(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
QColor grey(double white, double a = 1) { return standardRGB(white, white, white, a); }
// Works on its own copy, so the caller's colour keeps its alpha.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace

// The local static is initialised once, even when several threads make the first call together.
// Whatever asset returns then stays until the process ends, the magenta fallback included, so the
// assets must be available before the first call. The other asset colours below work the same way.
const QColor& orangeLeft() {
    static const QColor color = asset("orbel_orange_left");
    return color;
}

const QColor& orangeRight() {
    static const QColor color = asset("orbel_orange_right");
    return color;
}

const QColor& textfieldBorderColor() {
    static const QColor color = asset("textfield_border_color");
    return color;
}

const QColor& tertiarySeparatorColor() {
    static const QColor color = asset("tertiary_separator_color");
    return color;
}

const QColor& tertiarySeparatorColorLight() {
    static const QColor color = asset("tertiary_separator_color_light");
    return color;
}

const QColor& checkboxBorderColor() {
    static const QColor color = asset("checkbox_border_color");
    return color;
}

const QColor& primaryTextColor() {
    static const QColor color = asset("primary_text_color");
    return color;
}

const QColor& secondaryTextColor() {
    static const QColor color = asset("secondary_text_color");
    return color;
}

const QColor& optionsControlBorderColor() {
    static const QColor color = asset("options_control_border_color");
    return color;
}

const QColor& checkboxUnselectedBackgroundColor() {
    static const QColor color = asset("checkbox_unselected_background_color");
    return color;
}

// The asset is named "green_color", without the "app" of the function, so a search for one does
// not find the other.
const QColor& appGreen() {
    static const QColor color = asset("green_color");
    return color;
}

const QColor& optionsControlBackgroundColor() {
    static const QColor color = asset("options_control_background_color");
    return color;
}

const QColor& notificationsTextColor() {
    static const QColor color = asset("notifications_text_color");
    return color;
}

const QColor& notificationsUnreadBackgroundColor() {
    static const QColor color = asset("notifications_unread_background_color");
    return color;
}

const QColor& notificationsActionIconBackgroundColor() {
    static const QColor color = asset("notifications_action_icon_background_color");
    return color;
}

const QColor& thumbnailBackgroundColor() {
    static const QColor color = asset("thumbnail_background_color");
    return color;
}

const QColor& webcamPositionBorderUnselectedColor() {
    static const QColor color = asset("webcam_position_border_unselected_color");
    return color;
}

const QColor& webcamPositionUnselectedColor() {
    static const QColor color = asset("webcam_position_unselected_color");
    return color;
}

const QColor& shortcutsTabTitleSelectedTextColor() {
    static const QColor color = asset("shortcuts_tab_title_selected_text_color");
    return color;
}

const QColor& shortcutsTabTitleUnselectedTextColor() {
    static const QColor color = asset("shortcuts_tab_title_unselected_text_color");
    return color;
}

const QColor& switchFillColor() {
    static const QColor color = asset("switch_fill_color");
    return color;
}

const QColor& switchTintColor() {
    static const QColor color = asset("switch_tint_color");
    return color;
}

const QColor& uploadStatusTextColor() {
    static const QColor color = asset("upload_status_text_color");
    return color;
}

const QColor& uploadBackgroundColor() {
    static const QColor color = asset("upload_background_color");
    return color;
}

const QColor& uploadPercentageTextColor() {
    static const QColor color = asset("upload_percentage_text_color");
    return color;
}

const QColor& uploadProgressBarBackgroundColor() {
    static const QColor color = asset("upload_progress_bar_background_color");
    return color;
}

const QColor& pageIndicatorUnselectedColor() {
    static const QColor color = asset("page_indicator_unselected_color");
    return color;
}

// From here on the values come from numbers in the code, so changing a colour means rebuilding,
// not editing an asset.
const QColor& accentOrange() {
    static const QColor color = NSColor::fromRGB(244, 122, 88);
    return color;
}

const QColor& peachTint() {
    static const QColor color = NSColor::fromRGB(245, 192, 178, 0.15);
    return color;
}

// withAlpha replaces whatever alpha fromRGB set; 0.85 is about 217 of 255, so a little of what
// lies beneath shows through.
const QColor& charcoalTranslucent() {
    static const QColor color = withAlpha(NSColor::fromRGB(57, 57, 57), 0.85);
    return color;
}

// The fractions are 244, 122 and 88 divided by 255, the same numbers accentOrange passes to
// fromRGB. The two are separate objects, so a change of shade has to be made in both to keep them
// alike.
const QColor& brandOrange() {
    static const QColor color = standardRGB(0.9568627450980393, 0.47843137254901963, 0.34509803921568627);
    return color;
}

// Equal to tileWhite and chooserWhite but held separately, so a new value here leaves those as
// they are.
const QColor& panelWhite() {
    static const QColor color = QColor(Qt::white);
    return color;
}

const QColor& whiteSmoke() {
    static const QColor color = standardRGB(0.97, 0.97, 0.97);
    return color;
}

// The number in the name is the opacity, not a grey level: black at alpha 0.4 over a white surface
// shows as 60% white, and over black it cannot be seen.
const QColor& black40() {
    static const QColor color = grey(0, 0.4);
    return color;
}

const QColor& stepRed() {
    static const QColor color = QColor(Qt::red);
    return color;
}

// indicatorWhite and mergeWhite return this same object, so a change here changes them too.
const QColor& tileWhite() {
    static const QColor color = QColor(Qt::white);
    return color;
}

const QColor& mediaBlack() {
    static const QColor color = QColor(Qt::black);
    return color;
}

const QColor& textBlack() {
    static const QColor color = QColor(Qt::black);
    return color;
}

const QColor& darkGrey() {
    static const QColor color = NSColor::fromRGB(72, 72, 72);
    return color;
}

const QColor& black50() {
    static const QColor color = grey(0, 0.5);
    return color;
}

const QColor& black30() {
    static const QColor color = grey(0, 0.3);
    return color;
}

const QColor& lightGrey() {
    static const QColor color = NSColor::fromRGB(177, 177, 177);
    return color;
}

// mergeTitleBlack and mergeTextBlack repeat these numbers in objects of their own and do not
// follow a change made here.
const QColor& nearBlack() {
    static const QColor color = NSColor::fromRGB(28, 28, 28);
    return color;
}

// Here the number is the share of white, so 85 is a light, opaque grey. The black colours with a
// number in their name count opacity instead.
const QColor& grey85() {
    static const QColor color = grey(0.85);
    return color;
}

const QColor& grey95() {
    static const QColor color = grey(0.95);
    return color;
}

const QColor& mergeTitleBlack() {
    static const QColor color = NSColor::fromRGB(28, 28, 28);
    return color;
}

const QColor& mergeTextBlack() {
    static const QColor color = NSColor::fromRGB(28, 28, 28);
    return color;
}

const QColor& indicatorWhite() { return tileWhite(); }

const QColor& blushPink() {
    static const QColor color = NSColor::fromRGB(253, 240, 240);
    return color;
}

const QColor& mauveBrown() {
    static const QColor color = NSColor::fromRGB(113, 80, 80);
    return color;
}

const QColor& rustBrown() {
    static const QColor color = NSColor::fromRGB(129, 41, 15);
    return color;
}

const QColor& dustyRose() {
    static const QColor color = NSColor::fromRGB(137, 102, 103);
    return color;
}

const QColor& coralRed() {
    static const QColor color = NSColor::fromRGB(239, 78, 96);
    return color;
}

// Black at alpha 0.15 leaves 85% of a white surface's brightness, much like grey85 there, but it
// also darkens other backgrounds.
const QColor& black15() {
    static const QColor color = grey(0, 0.15);
    return color;
}

const QColor& salmon() {
    static const QColor color = NSColor::fromRGB(255, 174, 150);
    return color;
}

const QColor& roseTranslucent() {
    static const QColor color = NSColor::fromRGB(185, 78, 88, 0.4);
    return color;
}

const QColor& mergeWhite() { return tileWhite(); }

// Forwards to brandOrange, as chooserAccent does, so the three cannot drift apart. chooserWhite,
// by contrast, has its own object and does not follow tileWhite.
const QColor& chooserOrange() { return brandOrange(); }

const QColor& chooserWhite() {
    static const QColor color = QColor(Qt::white);
    return color;
}

const QColor& snowPink() {
    static const QColor color = NSColor::fromRGB(255, 245, 245);
    return color;
}

const QColor& chooserAccent() { return brandOrange(); }

const QColor& paleGrey() {
    static const QColor color = NSColor::fromRGB(214, 214, 214);
    return color;
}

const QColor& slateGrey() {
    static const QColor color = NSColor::fromRGB(108, 110, 119);
    return color;
}

const QColor& offWhite() {
    static const QColor color = NSColor::fromRGB(239, 239, 239);
    return color;
}

} // namespace ov::NSColor
