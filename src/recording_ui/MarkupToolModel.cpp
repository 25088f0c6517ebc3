/*
 * Keeps the state of the tool bar and turns clicks into named posts. A click changes no state
 * here: toolClicked only tracks and posts, and the pause, annotation and hide notifications come
 * back through the handle and toggle methods, which change the flags and then call `changed`.
 * Collapsing takes two calls, toggleExpanded before the animation and finishToggleExpanded after
 * it, with isExpanded false in between. One table, indexed by the enum's values, supplies the
 * images, keys and hints.
 */
#include "recording_ui/MarkupToolModel.h"

#include "foundation/EventNames.h"
#include "foundation/NotificationNames.h"

namespace ov {

namespace {

struct ToolRow {
    ToolItem item;
    const char* image;
    const char* alternateImage;
    const char* shortcut;
    char defaultKey;
    const char* hintSuffix;
};

// The nine tools: images, hot key (its name and default key, with Alt) and hint.
constexpr ToolRow toolRows[] = {
    {ToolItem::stop, "stop", nullptr, "Start/Stop Recording", 'S', " for Stop recording"},
    {ToolItem::pauseOrResume, "pause", "play", "Pause/Resume Recording", 'P', " for Pause and Play"},
    {ToolItem::cancel, "delete", nullptr, "Cancel Recording", 'D', " for Cancel Recording"},
    {ToolItem::mouseEmphasis, "mouse emphasis", nullptr, "Mouse Emphasis", 'A', " for Click Animation"},
    {ToolItem::highlight, "draw", nullptr, "Highlight", 'H',
     " for Highlight\nHit UP / DOWN arrow to change size\nLEFT / RIGHT arrow to change color"},
    {ToolItem::torch, "torch", nullptr, "Mouse Focus", 'F', " for Focus and ESC for Cursor"},
    {ToolItem::eraser, "eraser", nullptr, "Eraser", 'E', " for Eraser\nHit UP / DOWN arrow to change size"},
    {ToolItem::resetDraw, "reset", nullptr, "Clear Screen", 'Z', " for Clear screen"},
    {ToolItem::close, "close", "ellipsis", "Close Markup Tool", 'C', " for Close"},
};

// The enum value is the index, so the table's rows must stay in ToolItem order; tools_ is filled
// from it in the same order and indexed the same way.
const ToolRow& row(ToolItem item) { return toolRows[static_cast<std::size_t>(item)]; }

constexpr ToolItem annotationTools[] = {ToolItem::mouseEmphasis, ToolItem::highlight, ToolItem::torch,
                                        ToolItem::eraser};

struct AnnotationEvents {
    const char* enabled;
    const char* disabled;
};

// Falls back to the eraser's events, so a new annotation tool needs its own case or it is tracked
// as the eraser.
AnnotationEvents eventsOf(ToolItem item) {
    switch (item) {
    case ToolItem::mouseEmphasis:
        return {Events::mouseEmphasisEnabledMarkupTool, Events::mouseEmphasisDisabledMarkupTool};
    case ToolItem::highlight:
        return {Events::highLightEnabledMarkupTool, Events::highLightDisabledMarkupTool};
    case ToolItem::torch:
        return {Events::mouseFocusEnabledMarkupTool, Events::mouseFocusDisabledMarkupTool};
    default:
        return {Events::eraserEnabledMarkupTool, Events::eraserDisabledMarkupTool};
    }
}

} // namespace

std::optional<ToolItem> toolItemFromRawValue(int raw) {
    // The range is checked before the cast and its upper end is `close`, so that must stay the
    // last enumerator: 8 gives close, 9 gives none.
    if (raw < 0 || raw > static_cast<int>(ToolItem::close)) {
        return std::nullopt;
    }
    return static_cast<ToolItem>(raw);
}

std::string MarkupToolModel::shortcutName(ToolItem item) { return row(item).shortcut; }

QString MarkupToolModel::defaultShortcutText(ToolItem item) {
    return QStringLiteral("Alt+") + QChar::fromLatin1(row(item).defaultKey);
}

MarkupToolModel::MarkupToolModel(const ShortcutText& shortcutText) {
    for (const ToolRow& r : toolRows) {
        // An unset reader falls back to the default keys, while a set one that answers none leaves
        // the tool without a hint.
        const std::optional<QString> keys = shortcutText ? shortcutText(r.shortcut) : defaultShortcutText(r.item);
        Tool tool{r.item, r.image, r.alternateImage ? std::optional<std::string>(r.alternateImage) : std::nullopt, {}};
        // A hot key the user removed has no keys to name: its button shows no hint.
        if (keys && !keys->isEmpty()) {
            tool.shortcutsString = QStringLiteral("Press ") + *keys + QString::fromUtf8(r.hintSuffix);
        }
        tools_.push_back(std::move(tool));
    }
}

std::vector<ToolItem> MarkupToolModel::shownTools() const {
    // The length of this list must match audioOnlyToolCount, which sizes the bar: 4 buttons of 40
    // make it 160 wide.
    if (isAudioOnly) {
        return {ToolItem::stop, ToolItem::pauseOrResume, ToolItem::cancel, ToolItem::close};
    }
    std::vector<ToolItem> items;
    for (const Tool& t : tools_) {
        items.push_back(t.toolItem);
    }
    return items;
}

bool MarkupToolModel::isSelected(ToolItem item) const {
    // Pause has its own flag because it can be on together with an annotation tool.
    if (item == ToolItem::pauseOrResume) {
        return isPaused;
    }
    return selectedTool == item;
}

void MarkupToolModel::toolClicked(ToolItem item) {
    switch (item) {
    case ToolItem::stop:
        // Stop and clear are tracked at the click because no handler in this model follows their
        // notifications. Pause and the annotation tools are tracked in their handlers, so a hot
        // key counts too.
        call(track, Events::stopRecording);
        call(post, NotificationName::startStopRecording.text(), std::any(true));
        break;
    case ToolItem::pauseOrResume:
        call(post, NotificationName::pauseOrResumeRecording.text(), std::any());
        break;
    case ToolItem::cancel:
        call(post, NotificationName::cancelRecording.text(), std::any());
        break;
    case ToolItem::mouseEmphasis:
        call(post, NotificationName::mouseEmphasisWindow.text(), std::any());
        break;
    case ToolItem::highlight:
        call(post, NotificationName::sketchWindow.text(), std::any());
        break;
    case ToolItem::torch:
        call(post, NotificationName::torchWindow.text(), std::any());
        break;
    case ToolItem::eraser:
        call(post, NotificationName::eraser.text(), std::any());
        break;
    case ToolItem::resetDraw:
        call(track, Events::resetDrawMarkupTool);
        call(post, NotificationName::resetDraw.text(), std::any());
        break;
    case ToolItem::close:
        call(post, NotificationName::hideMarkupTool.text(), std::any());
        break;
    }
}

void MarkupToolModel::mouseEntered(ToolItem item) {
    // isExpanded is false while collapsed and during either animation, so no hint opens over a
    // moving bar.
    if (isExpanded && !tool(item).shortcutsString.isEmpty()) {
        call(showShortcutsInfoView, tool(item).shortcutsString);
    }
}

void MarkupToolModel::mouseExited() { call(hideShortcutsView, false); }

void MarkupToolModel::handlePauseOrResume() {
    const bool wasSelected = isPaused;
    isPaused = !isPaused;
    call(track, wasSelected ? Events::videoResumedRecording : Events::videoPausedRecording);
    call(changed);
    call(hideColorPalatteView);
}

void MarkupToolModel::handleAnnotationTool(ToolItem item) {
    // The old selection must be read before it is overwritten. With torch on, highlight replaces
    // it and only highlight's enabled event is tracked; highlight a second time clears the
    // selection.
    const bool wasSelected = selectedTool == item;
    selectedTool = wasSelected ? std::nullopt : std::optional<ToolItem>(item);
    const auto events = eventsOf(item);
    call(track, wasSelected ? events.disabled : events.enabled);
    call(changed);
    // While the bar is collapsed, highlight leaves the palette as it is; finishToggleExpanded
    // shows it after the expansion if highlight is still selected.
    if (item != ToolItem::highlight) {
        call(hideColorPalatteView);
    } else if (isExpanded) {
        if (selectedTool) {
            call(showColorPalatteView);
        } else {
            call(hideColorPalatteView);
        }
    }
}

MarkupToolModel::ExpandTarget MarkupToolModel::toggleExpanded(qreal currentWidth) {
    // Any width above one button counts as expanded: 360 goes to 40 with radius 20, a circle, and
    // 40 goes to 360 with radius 5. A toggle midway, at 200 say, therefore collapses.
    const bool collapsing = currentWidth > itemWidth;
    const ExpandTarget target = collapsing ? ExpandTarget{itemWidth, itemWidth * 0.5, true}
                                           : ExpandTarget{fullWidth(), expandedCornerRadius, false};
    call(hideShortcutsView, true);
    // A collapse takes the hints away at once; an expansion gives them back when it has ended.
    isExpanded = false;
    call(changed);
    return target;
}

void MarkupToolModel::finishToggleExpanded(qreal width) {
    if (width > itemWidth) {
        isExpanded = true;
        if (selectedTool == ToolItem::highlight) {
            call(showColorPalatteView);
        }
    }
    call(changed);
}

bool MarkupToolModel::configureTools() {
    if (isAudioOnly) {
        return false;
    }
    // This flag changes shownToolCount and through it fullWidth, so a caller must read the width
    // after this call.
    isAudioOnly = true;
    bottomInset = audioOnlyInset;
    call(changed);
    return true;
}

std::optional<qreal> MarkupToolModel::bottomInsetForCaptureRect(const QRectF& rect, qreal windowHeight,
                                                                qreal toolbarHeight) {
    // Room for the bar and the hint above it.
    const qreal needed = toolbarHeight + 70;
    const qreal bottom = rect.top(); // y up: the smaller y is the bottom edge
    const qreal top = rect.top() + rect.height();
    // Below the area is tried first, then above. With a 40-high bar `needed` is 110, so an area
    // starting at 200 gives 200 - 110 - 10 = 80. An area from 50 to 600 has no room below; in a
    // window 800 high it gives 610, as 800 > 720.
    if (bottom - needed - inset > 0) {
        return bottom - needed - inset;
    }
    if (windowHeight > top + inset + needed) {
        return top + inset;
    }
    return std::nullopt;
}

} // namespace ov
