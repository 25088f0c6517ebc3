#pragma once

#include "foundation/controls/BaseView.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/Alert.h"

#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <string>

namespace ov {

// The strip of the recording options panel that shows the current recording's upload: a status
// text, a percentage and a thin bar; or, after a failure, "Your video is failed to upload, would
// you like to retry?", whose link offers Retry, Cancel Upload and Open Folder. The panel opens
// and closes the strip, feeds it progress and switches it to the failure state.
class UploadProgressView final : public BaseView {
    Q_OBJECT
public:
    // The height the panel opens the strip to (`height()` stays the widget's own).
    static constexpr double expandedHeight = 45.0;

    // The percentage as shown: the whole part followed by "%" (0 for a value that is not a number).
    static QString percentageText(double progress);
    // The tinted bar's width in a container `width` wide (the progress clamped to 0...100).
    static double barWidth(double width, double progress);

    // What the alert's buttons reach; the panel fills them. Unset: nothing happens.
    struct Hooks {
        // Runs an alert modally and answers the button's code (1000, 1001, 1002).
        std::function<int(platform::Alert&)> runAlert;
        // Gives the current upload up, keeping the recording's files.
        std::function<void()> cancelUpload;
        // Opens the folder that holds the recording.
        std::function<void()> openFolder;
        // Where the recording is on disk, for the alert's text.
        std::function<std::string()> recordingPlace;
    };
    Hooks hooks;

    explicit UploadProgressView(QWidget* parent = nullptr);
    void setupView() override;

    QWidget* progressContainerView() const { return progressContainerView_; }
    // Made on first use, hidden.
    QWidget* errorContainerView();
    NSLabel* errorLabel();
    Button* retryButton();
    NSLabel* statusLabel() const { return statusLabel_; }
    NSLabel* percentageLabel() const { return percentageLabel_; }
    bool isErrorInfoVisible = false;

    // Shows the progress state: the text (none: "Your video is being uploaded"), the percentage
    // and the bar at progress / 100 of its width (animated: the width eases in and out).
    void updateProgress(const std::optional<QString>& text, bool animated, double progress);
    // Shows the failure state.
    void showError();

    // The bar's container and the tinted bar's current width.
    QRectF progressBarContainer() const { return barContainer_; }
    double tintedWidth() const { return tintedWidth_; }

    Q_INVOKABLE void retryButtonClicked();
    // The retry offer; answers the button chosen.
    int showRetryAlert();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutParts();

    QWidget* progressContainerView_ = nullptr;
    QWidget* errorContainerView_ = nullptr;
    NSLabel* errorLabel_ = nullptr;
    Button* retryButton_ = nullptr;
    NSLabel* statusLabel_ = nullptr;
    NSLabel* percentageLabel_ = nullptr;
    QRectF barContainer_;
    double progress_ = 0;
    double tintedWidth_ = 0;
    QPointer<QVariantAnimation> animation_;
};

} // namespace ov
