#pragma once

#include <QRectF>
#include <QString>

#include <any>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The markup tool bar's tools in button order.
enum class ToolItem { stop = 0, pauseOrResume, cancel, mouseEmphasis, highlight, torch, eraser, resetDraw, close };
// None for 9 and above (and below 0).
std::optional<ToolItem> toolItemFromRawValue(int raw);

// The markup tool bar without a window: its tools, what a click posts, which tool is on, pause,
// collapse, the microphone-only set and where the bar goes over a recorded area. It follows the
// app-wide notifications of the tools (a click and a hot key give the same result) through the
// `handle...` calls its view makes from its observers; what it shows and sends goes out through
// the callbacks below (an unset one is skipped). Main thread.
class MarkupToolModel {
public:
    static constexpr qreal itemWidth = 40;
    static constexpr qreal expandedCornerRadius = 5;
    static constexpr qreal inset = 10;             // from the bottom-right corner
    static constexpr qreal audioOnlyInset = 30;    // the microphone-only bar
    static constexpr int audioOnlyToolCount = 4;   // stop, pause, cancel, close
    static constexpr int collapseDurationMs = 300; // ease-in

    struct Tool {
        ToolItem toolItem;
        std::string image;
        std::optional<std::string> alternateImage;
        QString shortcutsString; // empty when the hot key has no key combination
    };

    // The shortcut's key combination as shown to the user ("Alt+S"), none when removed; unset:
    // the default keys.
    using ShortcutText = std::function<std::optional<QString>(const std::string& shortcutName)>;
    explicit MarkupToolModel(const ShortcutText& shortcutText = {});

    // The nine tools in order; the hints read the shortcuts when the model is made.
    const std::vector<Tool>& tools() const { return tools_; }
    // The tools that have a button: all nine, or stop, pause or resume, cancel and close.
    std::vector<ToolItem> shownTools() const;
    int shownToolCount() const { return isAudioOnly ? audioOnlyToolCount : static_cast<int>(tools_.size()); }
    static std::string shortcutName(ToolItem item);
    // The default key combination of a tool's shortcut, as shown ("Alt+S" ...).
    static QString defaultShortcutText(ToolItem item);

    bool isPaused = false;
    bool isAudioOnly = false;
    bool isExpanded = true;
    // The annotation tool shown selected (mouse emphasis, highlight, torch or eraser), if any.
    std::optional<ToolItem> selectedTool;
    bool isSelected(ToolItem item) const;

    // The bar's size and corner (the trailing and bottom insets of its window).
    qreal fullWidth() const { return itemWidth * shownToolCount(); }
    qreal trailingInset() const { return isAudioOnly ? audioOnlyInset : inset; }
    qreal bottomInset = inset;

    // A click on a tool's button: the analytics event of stop and clear, then the tool's post.
    void toolClicked(ToolItem item);
    // The pointer enters or leaves a button.
    void mouseEntered(ToolItem item);
    void mouseExited();

    // The notifications (the view's observers call these).
    void handlePauseOrResume();
    // "Mouse emphasis Window", "Torch window", "Sketch Window", "Eraser".
    void handleAnnotationTool(ToolItem item);
    // "Hide markup tool": collapses or expands; answers where to animate to.
    struct ExpandTarget {
        qreal width;
        qreal cornerRadius;
        bool collapsing;
    };
    ExpandTarget toggleExpanded(qreal currentWidth);
    // The collapse or expansion animation has ended at this width.
    void finishToggleExpanded(qreal width);

    // The microphone-only set (once; a second call changes nothing).
    bool configureTools();

    // Where the bar goes for a recorded area (rect and window height in points, y up from the
    // window's bottom): the new bottom inset, or none to stay in the corner.
    static std::optional<qreal> bottomInsetForCaptureRect(const QRectF& rect, qreal windowHeight,
                                                          qreal toolbarHeight = itemWidth);

    // Out.
    std::function<void(const std::string& name, std::any object)> post;
    std::function<void(const std::string& event)> track;
    std::function<void(const QString& hint)> showShortcutsInfoView;
    std::function<void(bool immediately)> hideShortcutsView;
    std::function<void()> showColorPalatteView;
    std::function<void()> hideColorPalatteView;
    // Something the view shows has changed (images, tints).
    std::function<void()> changed;

private:
    template <typename F, typename... Args> static void call(const F& f, Args&&... args) {
        if (f) f(std::forward<Args>(args)...);
    }
    const Tool& tool(ToolItem item) const { return tools_[static_cast<std::size_t>(item)]; }

    std::vector<Tool> tools_;
};

} // namespace ov
