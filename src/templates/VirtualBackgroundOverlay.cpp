/*
 * Draws the state of a VirtualBackgroundSession over a card and passes the Retry and Close clicks
 * back to it. setupView builds the controls, and refresh then reads phase and text from the
 * session at every call instead of keeping a copy. A click redraws nothing by itself: the session
 * changes, reports through onChange, and its owner forwards that to refresh. setupView has to come
 * before refresh, which uses the controls unchecked.
 */
#include "templates/VirtualBackgroundOverlay.h"

#include "Tessakit/ViewHelpers.h"

namespace ov {

namespace {

OVButton* makeButton(QWidget* parent, const QString& title) {
    auto* button = new OVButton(parent);
    button->setText(title);
    button->setTitleColor(Qt::white);
    button->setBordered(false);
    button->setCornerRadius(8);
    NSView::setLayerBackgroundColor(*button, QColor(244, 122, 88));
    button->updateAttributedTitle();
    return button;
}

} // namespace

VirtualBackgroundOverlay::VirtualBackgroundOverlay(VirtualBackgroundSession& session, QWidget* parent)
    : platform::View(parent), session_(session) {}

void VirtualBackgroundOverlay::setupView() {
    NSView::setLayerBackgroundColor(*this, QColor(Qt::black));
    progressBar_ = new ActivityIndicator(this);
    NSView::setLayerBackgroundColor(*progressBar_, QColor(Qt::black));
    loadingLabel_ = new NSLabel(this);
    QFont font;
    font.setPixelSize(13);
    loadingLabel_->setFont(font);
    setTextColor(*loadingLabel_, Qt::white);
    loadingLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    loadingLabel_->setWordWrap(true);
    retryButton_ = makeButton(this, "Retry");
    closeButton_ = makeButton(this, "Close");
    connect(retryButton_, &QPushButton::clicked, this, [this] { session_.retry(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { session_.dismissError(); });
    refresh();
}

void VirtualBackgroundOverlay::refresh() {
    using Phase = VirtualBackgroundSession::Phase;
    const Phase phase = session_.phase();
    setVisible(phase != Phase::idle);
    const bool working = phase == Phase::processing;
    if (working) {
        loadingLabel_->setText(QString::fromStdString(session_.overlayText()));
        progressBar_->show();
        // A new percentage brings refresh here again, so an indicator already running is left
        // alone.
        if (!progressBar_->isAnimating()) progressBar_->startAnimating();
    } else {
        loadingLabel_->setText(QString::fromStdString(session_.errorText()));
        if (progressBar_->isAnimating()) progressBar_->stopAnimating();
        progressBar_->hide();
    }
    retryButton_->setVisible(phase == Phase::requestFailed);
    closeButton_->setVisible(phase == Phase::failed || phase == Phase::requestFailed);
    layoutContent();
    if (isVisible()) raise();
}

void VirtualBackgroundOverlay::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutContent();
}

void VirtualBackgroundOverlay::layoutContent() {
    // A resize can arrive before setupView has made the controls; the indicator is created first
    // there, so its pointer stands for the others.
    if (!progressBar_) return;
    // The indicator centred, 80 high and 60 narrower than the overlay; the text from 10 below
    // the centre, 16 from each side.
    progressBar_->setGeometry(30, height() / 2 - 40, std::max(0, width() - 60), 80);
    // The text ends where the buttons begin: at height 400 it starts at 210 and is 140 high,
    // reaching 350, the value of buttonsTop.
    loadingLabel_->setGeometry(16, height() / 2 + 10, std::max(0, width() - 32), std::max(0, height() / 2 - 60));
    const int buttonsTop = height() - 50;
    // isVisibleTo tells whether the button would show once the overlay does, so the choice also
    // works while the overlay is hidden. At width 400 the pair spans 90 to 190 and 210 to 310;
    // Close alone spans 150 to 250.
    if (retryButton_->isVisibleTo(this)) {
        retryButton_->setGeometry(width() / 2 - 110, buttonsTop, 100, 34);
        closeButton_->setGeometry(width() / 2 + 10, buttonsTop, 100, 34);
    } else {
        closeButton_->setGeometry(width() / 2 - 50, buttonsTop, 100, 34);
    }
}

} // namespace ov
