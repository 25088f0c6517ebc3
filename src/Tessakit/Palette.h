#pragma once

#include <QColor>

#include <array>

// The colours every view takes its colours from. Each is made once, on first use (thread-safe),
// and shared for the rest of the process; a colour listed as "the same as" another returns that
// very object. Named colours come from the application's colour assets; the others are defined
// by their components. Qt keeps one RGB space, so a colour made from 0-255 components and one
// made from 0-1 components with the same values compare equal but stay separate constants.
namespace ov::NSColor {

// Named colours.
const QColor& orangeLeft();
const QColor& orangeRight();
const QColor& textfieldBorderColor();
const QColor& tertiarySeparatorColor();
const QColor& tertiarySeparatorColorLight();
const QColor& checkboxBorderColor();
const QColor& primaryTextColor();
const QColor& secondaryTextColor();
const QColor& optionsControlBorderColor();
const QColor& checkboxUnselectedBackgroundColor();
const QColor& appGreen();
const QColor& optionsControlBackgroundColor();
const QColor& notificationsTextColor();
const QColor& notificationsUnreadBackgroundColor();
const QColor& notificationsActionIconBackgroundColor();
const QColor& thumbnailBackgroundColor();
const QColor& webcamPositionBorderUnselectedColor();
const QColor& webcamPositionUnselectedColor();
const QColor& shortcutsTabTitleSelectedTextColor();
const QColor& shortcutsTabTitleUnselectedTextColor();
const QColor& switchFillColor();
const QColor& switchTintColor();
const QColor& uploadStatusTextColor();
const QColor& uploadBackgroundColor();
const QColor& uploadPercentageTextColor();
const QColor& uploadProgressBarBackgroundColor();
const QColor& pageIndicatorUnselectedColor();

// Colours defined by their components.
const QColor& accentOrange();
const QColor& peachTint();
const QColor& charcoalTranslucent();
const QColor& brandOrange();
const QColor& panelWhite();
const QColor& whiteSmoke();
const QColor& black40();
const QColor& stepRed();
const QColor& tileWhite();
const QColor& mediaBlack();
const QColor& textBlack();
const QColor& darkGrey();
const QColor& black50();
const QColor& black30();
const QColor& lightGrey();
const QColor& nearBlack();
const QColor& grey85();
const QColor& grey95();
const QColor& mergeTitleBlack();
const QColor& mergeTextBlack();
const QColor& indicatorWhite();
const QColor& blushPink();
const QColor& mauveBrown();
const QColor& rustBrown();
const QColor& dustyRose();
const QColor& coralRed();
const QColor& black15();
const QColor& salmon();
const QColor& roseTranslucent();
const QColor& mergeWhite();
const QColor& chooserOrange();
const QColor& chooserWhite();
const QColor& snowPink();
const QColor& chooserAccent();
const QColor& paleGrey();
const QColor& slateGrey();
const QColor& offWhite();

} // namespace ov::NSColor

namespace ov {

// Fixed table-row heights in points: 40, 50, 72, 91, 60 and 220 (the list picker uses the second).
struct TableviewCellSize {
    static constexpr std::array<int, 6> heights{40, 50, 72, 91, 60, 220};
};

} // namespace ov
