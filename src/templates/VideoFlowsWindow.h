#pragma once

#include "backend/VideoTemplate.h"
#include "foundation/WindowSizes.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace ov {

// The "Video Flows" window: 650 × 650 points, white, not resizable, with close and minimise
// buttons, centred on the screen when first shown; it holds the merge screen of one template at a
// time.
class VideoFlowsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize = videoFlowsWindowSize.size();

    explicit VideoFlowsWindow(QWidget* parent = nullptr);

    // Replaces the content (the earlier one is deleted).
    void setContentView(QWidget* content);
    QWidget* contentView() const { return content_; }

    // Asked before the window closes; false keeps it open. None: it closes.
    std::function<bool()> shouldClose;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> content_;
    bool placed_ = false;
};

// Opens a template chosen in the list: with no Video Flows window open, the window is made and
// shows the template's merge screen (made by `makeMergeScreen`); with one open that shows a merge
// screen, the merge flow in it goes on and the choice is dropped; one that went back to the
// template list shows the chosen template's merge screen. A visible main window is ordered out
// either way.
void openTemplateInVideoFlows(const VideoTemplate& chosen,
                              const std::function<QWidget*(std::int64_t templateID)>& makeMergeScreen);

// The merge screen of a template, made when a template is opened.
std::function<QWidget*(std::int64_t templateID)>& mergeScreenFactory();

// Registers the template list ("VideoTemplatesListController"), the Video Flows window and the
// opening of a chosen template.
void registerVideoFlowsScreens();

} // namespace ov
