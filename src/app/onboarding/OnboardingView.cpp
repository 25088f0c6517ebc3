/*
 * Draws the walkthrough as a strip of equally wide pages inside a scroll area, with one button
 * below that drives it. A button press goes to the model, which calls back through onPageChange;
 * the view then reads the button text and page offset from the model and scrolls there. Layout is
 * computed by hand in the resize handlers, and painting only uses the rectangles stored there. The
 * view keeps at most one running scroll in scroll_, and scrollTarget_ holds the position it aims
 * at.
 */
#include "app/onboarding/OnboardingView.h"

#include "Tessakit/Palette.h"
#include "foundation/WindowSizes.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/PageIndicator.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/View.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

const QColor textGrey(88, 88, 88);
// Measured up from the view's bottom edge, the button covers 28 to 68 and the pages begin at 90.
// The 22 pixels between hold the page indicator, whose top is 4 below the pages.
constexpr int buttonWidth = 220;
constexpr int buttonHeight = 40;
constexpr int buttonBottomMargin = 28;
constexpr int pagesBottomMargin = 90; // the page area ends above the button

// The label belongs to its parent. Text wraps from the top of the label, so whoever places it must
// give it the height that textHeight() finds for the same width.
QLabel* onboardingLabel(QWidget* parent, int pixelSize, QFont::Weight weight, const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textGrey);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

} // namespace

DisableScrollView::DisableScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
}

// Accepting the event without calling the base class stops the scroll and also keeps the event
// from passing on to a parent widget.
void DisableScrollView::wheelEvent(QWheelEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------------------------

OnboardingItemView::OnboardingItemView(const OnboardingPage& page, QWidget* parent)
    : QWidget(parent), page_(page), image_(platform::namedImage(page.image)) {
    // The end page gets larger, heavier texts than the other two types. A heading label is made
    // for type1 alone and stays null otherwise, so only layoutType1() may use it.
    const bool end = page.viewType == OnboardingPage::ViewType::type2;
    titleLabel_ = onboardingLabel(this, end ? 16 : 14, end ? QFont::Bold : QFont::Medium, page.title);
    descriptionLabel_ = onboardingLabel(this, end ? 14 : 12, end ? QFont::Normal : QFont::Light, page.description);
    if (page.viewType == OnboardingPage::ViewType::type1) {
        headingLabel_ = onboardingLabel(this, 16, QFont::Medium, page.heading);
        headingLabel_->setWordWrap(false);
    }
}

// Measures the wrapped text at width() - 10, the same width the layouts give the labels (5 on each
// side), so the measured and the drawn line breaks agree. The clamp keeps the box from getting a
// negative width.
int OnboardingItemView::textHeight(QLabel* label) const {
    const QRect box(0, 0, std::max(0, width() - 10), 300);
    return label->fontMetrics().boundingRect(box, Qt::TextWordWrap | Qt::AlignHCenter, label->text()).height();
}

void OnboardingItemView::resizeEvent(QResizeEvent*) {
    switch (page_.viewType) {
    case OnboardingPage::ViewType::standard:
        layoutStandard();
        break;
    case OnboardingPage::ViewType::type1:
        layoutType1();
        break;
    case OnboardingPage::ViewType::type2:
        layoutType2();
        break;
    }
    // The image is painted by this widget and is not a child, so a new rectangle shows only after
    // a repaint.
    update();
}

void OnboardingItemView::layoutStandard() {
    // From the bottom: the description 10 points above the bottom, 5 points between the texts,
    // the image from 10 points below the top to 10 points above the title, 20 points narrower.
    const int descriptionHeight = textHeight(descriptionLabel_);
    const int titleHeight = textHeight(titleLabel_);
    const int descriptionTop = height() - 10 - descriptionHeight;
    const int titleTop = descriptionTop - 5 - titleHeight;
    descriptionLabel_->setGeometry(5, descriptionTop, width() - 10, descriptionHeight);
    titleLabel_->setGeometry(5, titleTop, width() - 10, titleHeight);
    // When the texts leave no room, the box height stops at zero instead of going negative.
    const QRect box(10, 10, width() - 20, std::max(0, titleTop - 10 - 10));
    // Halving matters here only for the proportions, as scale() then fits the size to the box: an
    // image of 400 × 200 becomes 200 × 100, and in a box of 500 × 300 it ends as 500 × 250.
    QSize size = image_.size() / 2;
    size.scale(box.size(), Qt::KeepAspectRatio);
    // QRect::center() rounds down for even sizes, hence the + 1. With a page 520 wide the box
    // spans 10 to 509 and its centre is 259; an image 200 wide starts at 259 - 100 + 1 = 160,
    // leaving 150 on both sides.
    imageRect_ = QRect(QPoint(box.center().x() - size.width() / 2 + 1, box.center().y() - size.height() / 2 + 1), size);
    backingRect_ = {};
}

void OnboardingItemView::layoutType1() {
    // Places the title and description as on a standard page; the image rectangle and the backing
    // it sets are replaced below.
    layoutStandard();
    const int headingHeight = headingLabel_->fontMetrics().height();
    headingLabel_->setGeometry(0, 45, width(), headingHeight);
    const QSize size = image_.size() / 2; // its own size (images are drawn at twice their points)
    imageRect_ = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    // The backing has exactly the image's rectangle, so the red shows only through transparent
    // parts of the image.
    backingRect_ = imageRect_;
}

void OnboardingItemView::layoutType2() {
    const QSize size(216, 60);
    imageRect_ = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    backingRect_ = {};
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the edge below it. On a
    // page 442 high the image starts at 191, its bottom() is 250 and the title starts at 291, a
    // gap of 40.
    const int titleTop = imageRect_.bottom() + 1 + 40;
    const int titleHeight = textHeight(titleLabel_);
    titleLabel_->setGeometry(5, titleTop, width() - 10, titleHeight);
    descriptionLabel_->setGeometry(5, titleTop + titleHeight + 5, width() - 10, textHeight(descriptionLabel_));
}

void OnboardingItemView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!backingRect_.isEmpty()) {
        painter.fillRect(backingRect_, Qt::red);
    }
    if (!image_.isNull()) {
        painter.drawImage(imageRect_, image_);
    }
}

// ---------------------------------------------------------------------------------------------

OnboardingView::OnboardingView(OnboardingModel::IsGranted isGranted, QWidget* parent)
    : QWidget(parent), model_(std::move(isGranted)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    // The items are children of documentView_, and setWidget() hands that widget to the scroll
    // area, so the whole strip is destroyed with this view.
    scrollView_ = new DisableScrollView(this);
    documentView_ = new QWidget;
    documentView_->setAutoFillBackground(true);
    documentView_->setPalette(palette);
    for (const auto& page : model_.pages()) {
        items_.push_back(new OnboardingItemView(page, documentView_));
    }
    scrollView_->setWidget(documentView_);

    pageIndicator_ = platform::makeView<PageIndicator>(this);
    pageIndicator_->unselectedItemColor = NSColor::pageIndicatorUnselectedColor();
    pageIndicator_->setItemCount(static_cast<int>(items_.size()));
    // Although hidden, the indicator still gets its item count, geometry and selection, so it is
    // up to date if shown.
    pageIndicator_->hide();

    nextButton_ = platform::makeView<Button>(this);
    QFont font = nextButton_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    nextButton_->setTitleFont(font);
    nextButton_->setBackgroundColor(NSColor::accentOrange());
    nextButton_->setTextColor(Qt::white);
    nextButton_->setCornerRadius(buttonHeight / 2.0);
    nextButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    nextButton_->setText(QString::fromStdString(model_.buttonText()));
    connect(nextButton_, &BaseNSControl::clicked, this, [this] { nextButtonClicked(); });

    // Set after the child widgets exist, because showCurrentPage() uses the button, the scroll
    // view and the indicator. The button's first text is set above, as the callback runs only on
    // later changes.
    model_.onPageChange = [this] { showCurrentPage(); };
    // Passing this as the context object ends the connection when the view is destroyed, so the
    // lambda cannot run on a dead view.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) model_.recheckCurrentPermission();
    });
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::resizeEvent(QResizeEvent*) { layoutPages(); }

// Qt delays the resize event of a hidden widget until it is shown, so a page chosen before the
// first showing gets its final position here.
void OnboardingView::layoutPages() {
    scrollView_->setGeometry(0, 0, width(), height() - pagesBottomMargin);
    const int pageWidth = scrollView_->width();
    const int pageHeight = scrollView_->height();
    // The strip is one page width per item: at 520 wide, the third page starts at 1040. Setting
    // the scroll bar to width times offset therefore shows exactly one page.
    documentView_->resize(pageWidth * static_cast<int>(items_.size()), pageHeight);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        items_[i]->setGeometry(pageWidth * static_cast<int>(i), 0, pageWidth, pageHeight);
    }
    nextButton_->setGeometry((width() - buttonWidth) / 2, height() - buttonBottomMargin - buttonHeight, buttonWidth,
                             buttonHeight);
    const QSize dots = pageIndicator_->sizeHint();
    pageIndicator_->setGeometry((width() - dots.width()) / 2, height() - pagesBottomMargin + 4, dots.width(),
                                dots.height());
    // A new size puts the current page in place at once (a scroll under way aimed at the old one).
    if (scroll_) {
        scroll_->stop();
        scroll_->deleteLater();
        scroll_ = nullptr;
    }
    scrollTarget_ = pageWidth * std::max(0, model_.currentOffset());
    // The range now, not when the scroll view next sees the document's size (a hidden window).
    scrollView_->horizontalScrollBar()->setRange(0, documentView_->width() - pageWidth);
    scrollView_->horizontalScrollBar()->setValue(scrollTarget_);
}

void OnboardingView::showFirstMissingPage(const std::vector<PrivacyPermission>& permissions) {
    model_.showFirstMissingPage(permissions);
}

void OnboardingView::nextButtonClicked() { model_.handlePageAction(); }

void OnboardingView::showCurrentPage() {
    nextButton_->setText(QString::fromStdString(model_.buttonText()));
    const int offset = std::max(0, model_.currentOffset());
    scrollTarget_ = static_cast<int>(std::trunc(scrollView_->width())) * offset;
    auto* bar = scrollView_->horizontalScrollBar();
    if (bar->value() != scrollTarget_) {
        if (scroll_) {
            // stop() before the end does not emit finished(), so the interrupted animation has to
            // be deleted here.
            scroll_->stop();
            scroll_->deleteLater();
        }
        // Starts from where the bar stands now, so a page change during a scroll continues from
        // that point without a jump.
        scroll_ = new QVariantAnimation(this);
        scroll_->setStartValue(bar->value());
        scroll_->setEndValue(scrollTarget_);
        scroll_->setDuration(250);
        scroll_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(scroll_, &QVariantAnimation::valueChanged, bar,
                [bar](const QVariant& value) { bar->setValue(value.toInt()); });
        connect(scroll_, &QVariantAnimation::finished, this, [this, animation = scroll_] {
            // Clears the pointer only if it still refers to this animation, so a newer scroll is
            // not forgotten.
            if (scroll_ == animation) scroll_ = nullptr;
            animation->deleteLater();
        });
        scroll_->start();
    }
    if (offset < pageIndicator_->itemCount()) pageIndicator_->animateSelection(offset);
}

// ---------------------------------------------------------------------------------------------

OnboardingWindow::OnboardingWindow(OnboardingModel::IsGranted isGranted, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::CustomizeWindowHint) {
    // With CustomizeWindowHint the window gets just the title bar parts listed above, not the
    // default set.
    setWindowTitle("Orbel Video");
    setFixedSize(onboardingWindowSize.size());
    onboardingView_ = new OnboardingView(std::move(isGranted), this);
    // No layout is needed to keep the view filling the window, because the window's size is fixed.
    onboardingView_->setGeometry(QRect(QPoint(0, 0), onboardingWindowSize.size()));
}

} // namespace ov
