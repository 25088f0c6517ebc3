/*
 * Draws an upload's progress or failure in one strip and turns the user's answer to the failure
 * into a notification. updateProgress and showError switch between two child containers that fill
 * the same area. The labels and the retry button are child widgets, while the bar is painted by
 * the view itself from a rectangle and width that layoutParts and the animation keep up to date.
 * The retry button leads to a modal alert, whose answer reaches the rest of the program through
 * the hooks and the notification center. setupView must run before progress or an error is shown,
 * because it creates the progress container and its labels.
 */
#include "upload/UploadProgressView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "backend/SharableLinkBuilder.h"
#include "foundation/NotificationNames.h"
#include "platform/NotificationCenter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ov {

namespace {
const QColor accent(244, 122, 88);
constexpr double barHeight = 5;

// Shared by the labels, the retry button and the text measurement in layoutParts; a different font
// in one of them would put the failure line off centre.
QFont stripFont() {
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

NSLabel* makeLabel(QWidget* parent, const QString& text, const QColor& color) {
    auto* label = platform::makeView<NSLabel>(parent);
    label->setFont(stripFont());
    setTextColor(*label, color);
    label->setText(text);
    return label;
}
} // namespace

// Truncating rather than rounding keeps 99.9 at "99%", so "100%" does not appear early.
QString UploadProgressView::percentageText(double progress) {
    if (!std::isfinite(progress)) progress = 0;
    return QString::number(static_cast<long long>(std::trunc(progress))) + "%";
}

// The finite check comes first because clamping leaves NaN as it is. A container 200 wide gives 90
// at progress 45 and 200 at progress 130; infinity counts as 0, not as full.
double UploadProgressView::barWidth(double width, double progress) {
    if (!std::isfinite(progress)) progress = 0;
    return width * std::clamp(progress, 0.0, 100.0) / 100.0;
}

UploadProgressView::UploadProgressView(QWidget* parent) : BaseView(parent) {}

void UploadProgressView::setupView() {
    BaseView::setupView();
    setCornerRadius(4);
    setBackgroundColor(NSColor::uploadBackgroundColor());
    progressContainerView_ = new QWidget(this);
    statusLabel_ = makeLabel(progressContainerView_, QStringLiteral("Your video is being uploaded"),
                             NSColor::uploadStatusTextColor());
    percentageLabel_ = makeLabel(progressContainerView_, QStringLiteral("100%"), NSColor::uploadPercentageTextColor());
    percentageLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Both labels must exist by now, since layoutParts uses them as soon as the progress container
    // is set.
    layoutParts();
}

QWidget* UploadProgressView::errorContainerView() {
    if (!errorContainerView_) {
        // The pointer is set before the label and button are requested, because both ask this
        // method for their parent and would otherwise recurse. Both must also exist before
        // layoutParts, which uses them once this container is set.
        errorContainerView_ = new QWidget(this);
        errorContainerView_->hide();
        errorLabel();
        retryButton();
        layoutParts();
    }
    return errorContainerView_;
}

NSLabel* UploadProgressView::errorLabel() {
    if (!errorLabel_) {
        errorLabel_ =
            makeLabel(errorContainerView(), QStringLiteral("Your video is failed to upload, would you like to"),
                      NSColor::uploadStatusTextColor());
    }
    return errorLabel_;
}

Button* UploadProgressView::retryButton() {
    if (!retryButton_) {
        retryButton_ = platform::makeView<Button>(errorContainerView());
        retryButton_->setIsUpperCased(false);
        retryButton_->setText(QStringLiteral("retry?"));
        retryButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
        retryButton_->setTextColor(accent);
        retryButton_->setTitleFont(stripFont());
        retryButton_->setBackgroundColor(Qt::transparent);
        retryButton_->setCanAllowAlphaAnimation(true);
        // The handler is named by a string, so renaming retryButtonClicked means changing this
        // text too.
        retryButton_->addTarget("retryButtonClicked", this);
    }
    return retryButton_;
}

void UploadProgressView::updateProgress(const std::optional<QString>& text, bool animated, double progress) {
    if (isErrorInfoVisible && errorContainerView_) errorContainerView_->hide();
    progressContainerView_->show();
    statusLabel_->setText(text.value_or(QStringLiteral("Your video is being uploaded")));
    percentageLabel_->setText(percentageText(progress));
    // Kept so that layoutParts can work out the bar's width again after a resize.
    progress_ = std::isfinite(progress) ? progress : 0;
    const double target = barWidth(barContainer_.width(), progress_);
    // A running animation would go on writing tintedWidth_ against the new one. Stopping it also
    // deletes it, and the QPointer then clears itself.
    if (animation_) animation_->stop();
    if (!animated) {
        tintedWidth_ = target;
        update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    // Starts from the width drawn now, so an update that interrupts an animation continues without
    // a jump.
    animation->setStartValue(tintedWidth_);
    animation->setEndValue(target);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        tintedWidth_ = value.toDouble();
        update();
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void UploadProgressView::showError() {
    progressContainerView_->hide();
    errorContainerView()->show();
    isErrorInfoVisible = true;
    // The bar is painted by this view, not by the hidden container, so a repaint is needed to
    // remove it.
    update();
}

void UploadProgressView::retryButtonClicked() { showRetryAlert(); }

int UploadProgressView::showRetryAlert() {
    platform::Alert alert;
    alert.style = platform::Alert::Style::critical;
    alert.messageText = QStringLiteral("Your video is failed to upload");
    const std::string place = hooks.recordingPlace ? hooks.recordingPlace() : std::string();
    // Both values go into a single arg call, so a "%2" inside the recording's path is not taken
    // for a placeholder.
    alert.informativeText =
        QStringLiteral(
            "Please try uploading the video again. \n\nIf you are still facing issues in uploading the "
            "video, you can find the recording at %1. \nYou can upload the video through our web "
            "application - %2")
            .arg(QString::fromStdString(place), QString::fromStdString(ProductURLBuilder::webAppBase()));
    // The order of the buttons fixes their codes: the first, second and third added match the
    // cases of the switch below.
    alert.addButton(QStringLiteral("Retry"));
    alert.addButton(QStringLiteral("Cancel Upload"));
    alert.addButton(QStringLiteral("Open Folder"));
    const int answer = hooks.runAlert ? hooks.runAlert(alert) : alert.runModal(window());
    switch (answer) {
    case platform::Alert::firstButtonReturn:
        // VideoUploadManager observes this name and takes the upload up again at the step that
        // failed.
        platform::NotificationCenter::defaultCenter().post(NotificationName::retryCurrentUpload);
        break;
    case platform::Alert::secondButtonReturn:
    case platform::Alert::thirdButtonReturn:
        // Both give the upload up and keep the recording's files; "Open Folder" then shows them.
        if (hooks.cancelUpload) hooks.cancelUpload();
        // Posted after the cancel hook has returned, and also when that hook is unset.
        platform::NotificationCenter::defaultCenter().post(NotificationName::uploadCancelled);
        if (answer == platform::Alert::thirdButtonReturn && hooks.openFolder) hooks.openFolder();
        break;
    default:
        break;
    }
    return answer;
}

void UploadProgressView::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    layoutParts();
}

void UploadProgressView::layoutParts() {
    // A resize can arrive before setupView has made the parts.
    if (!progressContainerView_) return;
    progressContainerView_->setGeometry(rect());
    const int top = 9;
    const int percentageWidth = 35;
    const int labelHeight = statusLabel_->sizeHint().height();
    // In a strip 300 wide the percentage starts at 254 and the status is 233 wide, from 11 to 244.
    // The bar then runs from 11 to 289, with its top at 45 - 9 - 5 = 31, whatever the strip's
    // current height.
    percentageLabel_->setGeometry(width() - 11 - percentageWidth, top, percentageWidth, labelHeight);
    statusLabel_->setGeometry(11, top, std::max(0, percentageLabel_->x() - 10 - 11), labelHeight);
    // The bar lies under the texts, from the status's left to the percentage's right edge.
    // 9 points above the strip's bottom edge when open.
    barContainer_ = QRectF(statusLabel_->x(), UploadProgressView::expandedHeight - 9 - barHeight,
                           percentageLabel_->geometry().right() + 1 - statusLabel_->x(), barHeight);
    tintedWidth_ = barWidth(barContainer_.width(), progress_);
    if (errorContainerView_) {
        errorContainerView_->setGeometry(rect());
        // Must match the text and font given to the button in retryButton.
        const QSizeF retry = QFontMetricsF(stripFont()).size(Qt::TextSingleLine, QStringLiteral("retry?"));
        const QSize label = errorLabel_->sizeHint();
        const double lineWidth = label.width() + 3 + retry.width();
        // Label, gap of 3 and link are centred as one line: with widths 220 and 30 in a strip 300
        // wide, the line is 253 and starts at 23.5.
        const double left = (width() - lineWidth) / 2;
        const double centreY = height() / 2.0;
        errorLabel_->setGeometry(QRectF(left, centreY - label.height() / 2.0, label.width(), label.height()).toRect());
        // The button is 4 taller than its text and starts 2 higher, which keeps the link centred
        // on the label's line.
        retryButton_->setGeometry(QRectF(left + label.width() + 3, centreY - retry.height() / 2.0 - 2,
                                         std::ceil(retry.width()) + 2, std::ceil(retry.height()) + 4)
                                      .toRect());
    }
}

void UploadProgressView::paintEvent(QPaintEvent* event) {
    BaseView::paintEvent(event);
    // The bar's bottom lies at 36, so while the strip is lower than that no bar is drawn, rather
    // than a cut one.
    if (!progressContainerView_->isVisible() || height() < barContainer_.bottom()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(barContainer_, 2.5, 2.5);
    painter.fillPath(background, NSColor::uploadProgressBarBackgroundColor());
    if (tintedWidth_ > 0) {
        QPainterPath tinted;
        tinted.addRoundedRect(QRectF(barContainer_.topLeft(), QSizeF(tintedWidth_, barHeight)), 2.5, 2.5);
        painter.fillPath(tinted, accent);
    }
}

} // namespace ov
