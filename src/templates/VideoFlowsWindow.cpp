/*
 * Implements the fixed-size window that holds one content view, and the wiring that puts a
 * template's merge screen into it. registerVideoFlowsScreens has to run first: it tells the
 * WindowManager how to make the window and points the template list's open hook at
 * openTemplateInVideoFlows. A choice in the list then goes through that hook, which finds or shows
 * the window and fills it with the screen from mergeScreenFactory.
 */
#include "templates/VideoFlowsWindow.h"

#include "Tessakit/ViewHelpers.h"
#include "app/WindowManager.h"
#include "templates/VideoTemplatesListController.h"
#include "templates/VideoTemplatesMergeViewController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace ov {

VideoFlowsWindow::VideoFlowsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Video Flows"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::CustomizeWindowHint);
    setFixedSize(contentSize);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
}

void VideoFlowsWindow::setContentView(QWidget* content) {
    // Passing the current content again must end here, or the next line would schedule the
    // deletion of the widget that is to stay.
    if (content_ == content) return;
    // deleteLater keeps the old content alive until control is back in the event loop, so one of
    // its own handlers may ask for the replacement.
    if (content_) content_->deleteLater();
    content_ = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void VideoFlowsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
}

void VideoFlowsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) return;
    placed_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame includes the title bar, so the window is centred as a whole; later shows leave
        // it where the user moved it.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void VideoFlowsWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void openTemplateInVideoFlows(const VideoTemplate& chosen,
                              const std::function<QWidget*(std::int64_t templateID)>& makeMergeScreen) {
    auto& windows = WindowManager::shared();
    // Read before the window is shown, because afterwards a new window could not be told from one
    // that was already open.
    const bool open = windows.window(WindowRole::videoFlows) != nullptr;
    if (!open) windows.showVideoFlowsWindow();
    auto* window = qobject_cast<VideoFlowsWindow*>(windows.window(WindowRole::videoFlows));
    // An open window goes on with its merge flow; one that came back to the template list takes
    // the choice.
    const bool showsFlow = open && window && qobject_cast<VideoTemplatesMergeViewController*>(window->contentView());
    if (window && makeMergeScreen && !showsFlow) window->setContentView(makeMergeScreen(chosen.id));
    if (windows.isMainWindowVisible()) windows.hideMainWindow();
}

std::function<QWidget*(std::int64_t templateID)>& mergeScreenFactory() {
    static std::function<QWidget*(std::int64_t)> factory = [](std::int64_t templateID) -> QWidget* {
        return platform::makeView<VideoTemplatesMergeViewController>(templateID);
    };
    return factory;
}

void registerVideoFlowsScreens() {
    Tessakit::registerView<VideoTemplatesListController>();
    WindowManager::shared().registerWindow(WindowRole::videoFlows, [](const std::any&) -> QWidget* {
        auto* window = new VideoFlowsWindow();
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    VideoTemplatesListController::openTemplate() = [](const VideoTemplate& chosen) {
        // The factory is looked up at each opening, so a replacement assigned through the returned
        // reference applies from the next choice on.
        openTemplateInVideoFlows(chosen, mergeScreenFactory());
    };
}

} // namespace ov
