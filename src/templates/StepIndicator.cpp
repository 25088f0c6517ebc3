/*
 * Draws the row of step tiles under the merge screen and tracks which step is current and which
 * are marked incomplete. StepSelection holds that state without any widget; VTPageIndicator
 * changes it first, then redraws the affected tiles from it, and only then tells its owner. A tile
 * keeps no link to its card: it shows what the last configureStep and configureCard gave it, so a
 * changed card appears after reloadItem. The bottom bar places the strip beside the settings
 * button and passes on only the index of a selection change.
 */
#include "templates/StepIndicator.h"

#include "Tessakit/Localized.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {
using Option = VideoTemplateCard::OptionList;

QColor selectedText() { return NSColor::fromRGB(129, 41, 15); }
QColor normalText() { return NSColor::fromRGB(137, 102, 103); }
QColor errorBadge() { return NSColor::fromRGB(239, 78, 96); }
QColor green() { return NSColor::fromRGB(56, 206, 142); }
QColor barColor() { return NSColor::fromRGB(253, 240, 240); }

bool has(const std::vector<Option>& options, Option option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}
} // namespace

// The order of the tests decides: a locked card shows the lock even when it has a clip, and a
// recordable card that already has a clip shows the tick, not "REC".
StepAccessory stepAccessory(const VideoMergeVideoTemplateCard& card) {
    if (card.isLocked()) return StepAccessory::lock;
    if (card.playbackURL() || card.imageData) return StepAccessory::tick;
    const auto& options = card.videoTemplateCard.optionsList;
    if (has(options, Option::recordVideo) || has(options, Option::recordScreen) || has(options, Option::screenAndCam)) {
        return StepAccessory::rec;
    }
    return StepAccessory::none;
}

// --- Selection

bool StepSelection::isError(std::size_t index) const {
    return std::find(errorIndices.begin(), errorIndices.end(), index) != errorIndices.end();
}

std::optional<StepSelection::Report> StepSelection::click(std::size_t index) {
    // The mark goes before the test for the current step, so clicking the current step still
    // clears it. With step 1 current and errors {1, 3}, click(1) leaves {3} and reports nothing;
    // click(3) then empties the list and reports (3, {0}).
    if (auto found = std::find(errorIndices.begin(), errorIndices.end(), index); found != errorIndices.end()) {
        errorIndices.erase(found);
    }
    if (index == selectedIndex) return std::nullopt;
    selectedIndex = index;
    return Report{index, {0}};
}

std::optional<StepSelection::Report> StepSelection::showErrors(const std::vector<std::size_t>& indices) {
    if (indices.empty()) return std::nullopt;
    // The new list replaces the old one. For {2, 4} step 2 becomes current and the report is (2,
    // {2, 4}), even if step 2 was current before.
    errorIndices = indices;
    selectedIndex = indices.front();
    return Report{indices.front(), indices};
}

// --- The tile

VTPageIndicatorCell::VTPageIndicatorCell(QWidget* parent) : platform::View(parent) {}

void VTPageIndicatorCell::setupView() {
    setFixedSize(itemSize);
    ensureLayer().backgroundColor = QColor(Qt::white);
    ensureLayer().cornerRadius = 8;
    stepLabel_ = new QLabel(this);
    stepLabel_->setObjectName(QStringLiteral("stepLabel"));
    stepLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stepLabel_->setTextFormat(Qt::RichText);
    stepLabel_->setGeometry(0, 13, itemSize.width(), 48);
}

void VTPageIndicatorCell::configureStep(int number, bool selected) {
    selected_ = selected;
    const QColor color = selected ? selectedText() : normalText();
    // The localised word is escaped because the label reads its text as HTML. The three values go
    // into one arg call, so a percent sign in the translation is not taken for a placeholder. The
    // number has at least two digits: 3 gives "03", 12 gives "12".
    stepLabel_->setText(QStringLiteral("<div style=\"color:%1; line-height:100%\"><span style=\"font-size:12px\">%2"
                                       "</span><br><span style=\"font-size:26px; font-weight:bold\">%3</span></div>")
                            .arg(color.name(), QString::fromStdString(Tessakit::localized("STEP")).toHtmlEscaped(),
                                 QString::asprintf("%02i", number)));
    auto& layer = ensureLayer();
    layer.backgroundColor = selected ? NSColor::fromRGB(255, 174, 150) : QColor(Qt::white);
    layer.shadow.color = selected ? NSColor::fromRGB(185, 78, 88, 0.4) : QColor(0, 0, 0, int(0.15 * 255));
    layer.shadow.radius = 20;
    layer.shadow.offset = QPointF(0, -16); // below the tile
    layer.shadow.opacity = 1;
    syncShadowEffect();
    update();
}

void VTPageIndicatorCell::configureCard(const VideoMergeVideoTemplateCard& card, bool error, bool selected) {
    isErrorIndication_ = error;
    // Kept here as well as in configureStep because paintEvent picks the colour of the "REC" badge
    // from it.
    selected_ = selected;
    auto& layer = ensureLayer();
    // Width and colour are both reset without an error, so a tile that was framed in red loses its
    // frame on the next reload.
    layer.borderWidth = error ? 2 : 0;
    layer.borderColor = error ? std::optional<QColor>(QColor(0xFF, 0x3B, 0x30)) : std::nullopt;
    accessory_ = stepAccessory(card);
    update();
}

void VTPageIndicatorCell::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the mark lies on top of what it draws.
    platform::View::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    if (accessory_ == StepAccessory::tick || accessory_ == StepAccessory::lock) {
        // An 18-point green disc with the white mark, 6 points above the bottom.
        const QRectF disc((w - 18) / 2.0, h - 6 - 18, 18, 18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(green());
        painter.drawEllipse(disc);
        const QImage mark = tinted(
            platform::namedImage(accessory_ == StepAccessory::lock ? "lock.outline" : "checkmark.semibold"), Qt::white);
        painter.drawImage(QRectF(disc.center().x() - 6.5, disc.center().y() - 6.5, 13, 13), mark);
    } else if (accessory_ == StepAccessory::rec) {
        // The error colour wins over the selection colour: an incomplete step that is also current
        // has a red badge.
        const QColor c = isErrorIndication_ ? errorBadge() : (selected_ ? selectedText() : normalText());
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        const int textWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("REC"));
        // The first 19 points hold the ring and the gap before the text. With a text 25 points
        // wide the badge is 44 wide and starts at x 21.5 on an 87-point tile.
        const QRectF badge((w - (19 + textWidth)) / 2.0, h - 8 - 17, 19 + textWidth, 17);
        // A ring over a dot, then "REC".
        painter.setBrush(c);
        painter.setPen(Qt::NoPen);
        // The dot spans 5 to 12 and the ring below 1.5 to 15.5 from the badge's edge, so both
        // centre on 8.5. The dot is filled without a pen; the ring needs the brush off, or it
        // would fill over the dot. The text then uses the ring's pen.
        painter.drawEllipse(QRectF(badge.x() + 1 + 4, badge.y() + 1 + 4, 7, 7));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(c, 1));
        painter.drawEllipse(QRectF(badge.x() + 1.5, badge.y() + 1.5, 14, 14));
        painter.drawText(QRectF(badge.x() + 19, badge.y(), textWidth + 1, 17), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("REC"));
    }
}

void VTPageIndicatorCell::mousePressEvent(QMouseEvent* event) {
    // Reported on the press, without waiting for the release.
    if (event->button() == Qt::LeftButton) emit clicked();
}

// --- The strip

VTPageIndicator::VTPageIndicator(std::vector<MergeCard> cards, QWidget* parent)
    : QScrollArea(parent), templateCards_(std::move(cards)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // it scrolls, without a visible bar
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps the size set below instead of being stretched to the viewport, which is what
    // lets it scroll.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    auto* strip = new QWidget();
    strip->setObjectName(QStringLiteral("collectionView"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(20);
    for (std::size_t i = 0; i < templateCards_.size(); ++i) {
        auto* tile = platform::makeView<VTPageIndicatorCell>(strip);
        connect(tile, &VTPageIndicatorCell::clicked, this, [this, i] { didSelectItem(i); });
        row->addWidget(tile, 0, Qt::AlignVCenter);
        // The tile must be in the list before reloadItem, which ignores an index that has no tile
        // yet. Tiles and cards share their indices from here on.
        cells_.push_back(tile);
        reloadItem(i);
    }
    // 107 is a tile's 87 points plus the spacing of 20, and the last 20 are the two side margins.
    // Three cards give 341, which is 20 more than the 321 their tiles, two gaps and margins need.
    strip->resize(int(templateCards_.size()) * 107 + 20, 90);
    // The scroll area takes ownership of the strip, which was made without a parent.
    setWidget(strip);
}

void VTPageIndicator::reloadItem(std::size_t index) {
    if (index >= cells_.size()) return;
    const bool selected = selection_.selectedIndex == index;
    cells_[index]->configureStep(int(index) + 1, selected);
    cells_[index]->configureCard(*templateCards_[index], selection_.isError(index), selected);
}

void VTPageIndicator::report(const std::optional<StepSelection::Report>& change) {
    if (change && pageSelectionChanged) pageSelectionChanged(change->first, change->second);
}

void VTPageIndicator::didSelectItem(std::size_t index) {
    // Saved before click overwrites it, because the tile that loses the highlight has to be
    // redrawn too.
    const std::size_t old = selection_.selectedIndex;
    const auto change = selection_.click(index);
    // Redrawn even when click reports nothing, since the click may have removed the step's error
    // mark.
    reloadItem(index);
    reloadItem(old);
    // The index must belong to a tile: `at` throws std::out_of_range for any other.
    ensureWidgetVisible(cells_.at(index), 0, 0);
    // Comes last, so the owner's handler runs when the tiles already show the new state.
    report(change);
}

void VTPageIndicator::showErrors(const std::vector<std::size_t>& indices) {
    const std::size_t old = selection_.selectedIndex;
    const auto change = selection_.showErrors(indices);
    if (!change) return;
    // The former current step may be missing from the list, so it is redrawn separately to drop
    // its highlight.
    reloadItem(old);
    for (auto i : indices) reloadItem(i);
    report(change);
}

// --- The bar

VideoTemplatesBottomBar::VideoTemplatesBottomBar(QWidget* parent) : platform::View(parent) {}

void VideoTemplatesBottomBar::setupView() {
    ensureLayer().backgroundColor = barColor();
    bgmButtonContainerView_ = platform::makeView<platform::View>(this);
    bgmButtonContainerView_->ensureLayer().backgroundColor = barColor();
    backgroundMusicButton_ = new OVButton(this);
    backgroundMusicButton_->setObjectName(QStringLiteral("backgroundMusicButton"));
    backgroundMusicButton_->ensureLayer().backgroundColor = QColor(Qt::white);
    backgroundMusicButton_->setBordered(false);
    backgroundMusicButton_->setCornerRadius(10);
    backgroundMusicButton_->setImage(tinted(platform::namedImage("settingsnew"), NSColor::fromRGB(113, 80, 80)));
    backgroundMusicButton_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    connect(backgroundMusicButton_, &QAbstractButton::clicked, this, [this] {
        // The handler is looked up at the click, so the owner may set or replace it after
        // setupView.
        if (bgmButtonClickHandler) bgmButtonClickHandler();
    });
}

// Replaces any earlier strip, and with it the selection and error marks, by one that starts at
// step 0. setupView must have run, as the settings button is used here.
void VideoTemplatesBottomBar::setupPageIndicator(const std::vector<MergeCard>& cards) {
    delete pageIndicator_;
    pageIndicator_ = new VTPageIndicator(cards, this);
    QPointer<VideoTemplatesBottomBar> self(this);
    pageIndicator_->pageSelectionChanged = [self](std::size_t index, const std::vector<std::size_t>&) {
        // The list of steps is dropped here; the bar's owner hears only the index.
        if (self && self->pageSelectionChanged) self->pageSelectionChanged(index);
    };
    // A child made after its parent became visible stays hidden until it is shown.
    pageIndicator_->show();
    backgroundMusicButton_->raise();
    // Places the new strip at once, without waiting for a real resize. The null event is why
    // resizeEvent tests it before calling the base class.
    resizeEvent(nullptr);
}

void VideoTemplatesBottomBar::resizeEvent(QResizeEvent* event) {
    if (event) platform::View::resizeEvent(event);
    // A resize can come before setupView has made the children.
    if (!bgmButtonContainerView_) return;
    // 2 * 12 + 48 = 72, so the strip starts at x 72. In a bar 400 by 100 it gets (72, 5) and a
    // size of 328 by 90, and the button sits at (12, 26).
    const int containerWidth = 2 * leftPadding + bgmButtonSize;
    bgmButtonContainerView_->setGeometry(0, 0, containerWidth, height());
    backgroundMusicButton_->setGeometry(leftPadding, (height() - bgmButtonSize) / 2, bgmButtonSize, bgmButtonSize);
    if (pageIndicator_) pageIndicator_->setGeometry(containerWidth, (height() - 90) / 2, width() - containerWidth, 90);
}

QRectF VideoTemplatesBottomBar::dotFrame() const {
    // A button's own space runs from its top-left corner: the dot's corner sits on the circle
    // 60 degrees above the horizontal, towards the top-right.
    const qreal r = bgmButtonSize / 2.0;
    // With a radius of 24 this gives x = 24 + 12 = 36 and y = 24 - 20.8 = 3.2; showDotIndicator
    // rounds it to (36, 3).
    return QRectF(r + r * std::cos(M_PI / 3), r - r * std::sin(M_PI / 3), dotSize, dotSize);
}

void VideoTemplatesBottomBar::showDotIndicator() {
    if (!dotIndicator_) {
        dotIndicator_ = platform::makeView<platform::View>(backgroundMusicButton_);
        dotIndicator_->setObjectName(QStringLiteral("dotIndicator"));
        dotIndicator_->ensureLayer().backgroundColor = green();
        dotIndicator_->ensureLayer().cornerRadius = dotSize / 2.0;
        // The dot lies on the settings button, so clicks on it must pass through to the button.
        dotIndicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    dotIndicator_->setGeometry(dotFrame().toRect());
    dotIndicator_->show();
}

void VideoTemplatesBottomBar::hideDotIndicator() {
    if (dotIndicator_) dotIndicator_->hide();
}

} // namespace ov
