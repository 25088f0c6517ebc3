/*
 * Connects the markup overlays to the window manager and the recording hooks. The registered
 * factories unpack the manager's untyped arguments and build a window when called, while the hook
 * looks the tool bar up at call time and places it.
 */
#include "recording_ui/MarkupWindows.h"

#include "app/WindowManager.h"
#include "capture/RecordingUiHooks.h"
#include "recording_ui/MarkupToolWindow.h"
#include "recording_ui/PointerEffectWindows.h"
#include "recording_ui/SketchWindow.h"

#include <any>
#include <optional>

namespace ov {

namespace {

std::optional<DisplayScreen> screenIn(const std::any& arguments) {
    // The pointer form of any_cast gives null instead of throwing when the type differs. The match
    // is exact: a bare DisplayScreen that is not wrapped in an optional also yields no screen.
    if (const auto* screen = std::any_cast<std::optional<DisplayScreen>>(&arguments)) {
        return *screen;
    }
    return std::nullopt;
}

} // namespace

void registerMarkupWindows(WindowManager& windows) {
    windows.registerWindow(WindowRole::sketch, [](const std::any& arguments) -> QWidget* {
        return ClearWindow::make<SketchWindow>(screenIn(arguments));
    });
    windows.registerWindow(WindowRole::torch, [](const std::any& arguments) -> QWidget* {
        return ClearWindow::make<MouseTorchWindow>(screenIn(arguments));
    });
    windows.registerWindow(WindowRole::mouseEmphasis, [](const std::any& arguments) -> QWidget* {
        return ClearWindow::make<MouseEmphasisWindow>(screenIn(arguments));
    });
    windows.registerWindow(WindowRole::markupTool, [](const std::any& arguments) -> QWidget* {
        const auto* markup = std::any_cast<MarkupToolWindowArguments>(&arguments);
        // Arguments of another type, or none, give no screen and the full tool set.
        return MarkupToolWindow::make(markup ? markup->screen : std::nullopt, markup && markup->audioOnly);
    });
}

void fillMarkupHooks(RecordingUiHooks& hooks) {
    hooks.positionMarkupToolBar = [](const platform::CaptureRect& rect) {
        // Without a tool bar window the cast gives null and the call does nothing.
        if (auto* window = dynamic_cast<MarkupToolWindow*>(WindowManager::shared().window(WindowRole::markupTool))) {
            window->positionInWindow(rect);
        }
    };
}

} // namespace ov
