/*
 * Covers a container view with a placeholder made of an image, text and a button in varying
 * combinations. configure detaches the view from its former container, rebuilds the elements for
 * the given mode and stores that mode; layoutContent then visits the stored mode and casts the
 * elements by index. The order of the add calls for a mode and the indices in its layout branch
 * must therefore agree. An event filter on the container keeps the view at the container's size,
 * and the resulting resize lays the elements out again.
 */
#include "foundation/controls/NoDataView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/StringHelpers.h"
#include "Tessakit/ViewHelpers.h"

#include <QEvent>
#include <QMouseEvent>

#include <cmath>

namespace ov {

namespace {
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The height of a label's text wrapped in the main window's content size.
qreal wrappedHeight(const QLabel& label) {
    return std::ceil(
        Tessakit::heightWithConstrainedWidth(label.text(), label.font(), QSizeF(NoDataView::mainContentSize)).height());
}
} // namespace

NoDataView::NoDataView(QWidget* parent) : platform::View(parent) {
    detailTextLabelFontSize = systemFont(17);
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
}

platform::View* NoDataView::backgroundView() {
    if (!backgroundView_) {
        backgroundView_ = platform::makeView<platform::View>(this);
        NSView::setLayerBackgroundColor(*backgroundView_, QColor(Qt::white));
        // Clicks on the background go to this view instead, whose mouse handlers accept them, so
        // they do not travel on to the container beneath.
        backgroundView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return backgroundView_;
}

// The label has no parent until configure passes it to add. Wrapping is turned on here because
// NSLabel::setupView turns it off.
NSLabel* NoDataView::makeLabel(const QColor& color) {
    auto* label = platform::makeView<NSLabel>();
    label->setFont(systemFont(14));
    setTextColor(*label, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

GradientButton* NoDataView::makeActionButton() {
    auto* button = platform::makeView<GradientButton>();
    QFont font = systemFont(13, QFont::DemiBold);
    button->setTitleFont(font);
    button->setTextColor(Qt::white);
    // The target is given by name, so renaming actionButtonClicked means changing this string too.
    button->addTarget("actionButtonClicked", this);
    return button;
}

// Searches the children instead of keeping a pointer. configure deletes the old elements before
// adding new ones, so the button found belongs to the current mode; a mode without one gives null.
GradientButton* NoDataView::actionButton() const {
    for (QObject* child : children()) {
        if (auto* button = qobject_cast<GradientButton*>(child)) {
            return button;
        }
    }
    return nullptr;
}

platform::ImageView* NoDataView::makeImageView(const QImage& image) {
    auto* view = platform::makeView<platform::ImageView>();
    view->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
    view->setImage(image);
    return view;
}

void NoDataView::removeFromSuperview() {
    if (container_) {
        container_->removeEventFilter(this);
    }
    container_ = nullptr;
    hide(); // it stays with its last container, which deletes it with itself
}

void NoDataView::configure(QWidget* view, const DisplayMode& mode) {
    removeFromSuperview();
    // The elements go before the geometry changes below: a resize can call layoutContent while
    // mode_ still holds the former mode, and the empty list makes it return early instead of
    // indexing elements that are gone.
    for (QWidget* element : elements_) {
        delete element;
    }
    elements_.clear();

    container_ = view;
    setParent(view);
    view->installEventFilter(this);
    setGeometry(view->rect());
    auto* host = dynamic_cast<platform::LayerHost*>(view);
    NSView::ensureLayer(*this).backgroundColor = host ? NSView::layerBackgroundColor(*host) : std::nullopt;

    backgroundView()->show();
    mode_ = mode;
    auto add = [this](QWidget* element) {
        // The parent takes ownership, and show() is needed because setParent hides a widget.
        // elements_ records the order that layoutContent indexes.
        element->setParent(this);
        element->show();
        elements_.push_back(element);
        return element;
    };
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Default>) {
                add(makeImageView(m.image));
                NSLabel* label = makeLabel(NSColor::secondaryTextColor());
                setTextColor(*label, NSColor::accentOrange());
                label->setText(m.description);
                add(label);
            } else if constexpr (std::is_same_v<M, Type1>) {
                add(makeImageView(m.image));
                NSLabel* title = makeLabel(NSColor::primaryTextColor());
                title->setText(m.title);
                title->setFont(systemFont(17, QFont::DemiBold));
                setTextColor(*title, NSColor::accentOrange());
                add(title);
                NSLabel* description = makeLabel(NSColor::secondaryTextColor());
                description->setText(m.description);
                description->setFont(systemFont(13));
                add(description);
            } else if constexpr (std::is_same_v<M, Type2>) {
                add(makeImageView(m.image));
                NSLabel* label = makeLabel(NSColor::secondaryTextColor());
                label->setText(m.description);
                add(label);
                GradientButton* button = makeActionButton();
                button->setText(m.buttonTitle);
                add(button);
            } else if constexpr (std::is_same_v<M, Text>) {
                NSLabel* label = makeLabel(NSColor::secondaryTextColor());
                label->setText(m.description);
                label->setWordWrap(false); // one line
                add(label);
            } else if constexpr (std::is_same_v<M, Button>) {
                NSLabel* label = makeLabel(NSColor::secondaryTextColor());
                label->setText(m.description);
                add(label);
                GradientButton* button = makeActionButton();
                button->setText(m.title);
                button->setBackgroundColor(NSColor::accentOrange());
                button->setTextColor(Qt::white);
                add(button);
            } else if constexpr (std::is_same_v<M, Image>) {
                add(makeImageView(m.image));
            }
        },
        mode);
    backgroundView_->lower();
    // setParent has hidden the view, so it is shown again and raised above the container's other
    // children.
    show();
    raise();
    layoutContent();
}

void NoDataView::layoutContent() {
    // Goes through the accessor because a resize can arrive before configure has made the
    // background.
    backgroundView()->setGeometry(rect());
    if (elements_.empty()) {
        return;
    }
    const qreal w = width();
    const qreal h = height();
    const qreal cx = w / 2;
    const qreal cy = h / 2;
    // Centres an element horizontally at a given top: one 120 wide in a view 400 wide starts at
    // 200 − 60 = 140.
    auto centred = [&](QWidget* e, qreal top, qreal width, qreal height) {
        e->setGeometry(QRectF(cx - width / 2, top, width, height).toRect());
    };
    auto buttonWidth = [&](GradientButton* button, qreal extra) {
        const qreal title = Tessakit::sizeWithFont(button->text(), button->titleFont().value_or(QFont())).width();
        return std::max<qreal>(title, minimumButtonTitleWidth) + actionButtonTitlePadding + extra;
    };
    const qreal textWidth = mainContentSize.width() - 10;
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Default> || std::is_same_v<M, Type2>) {
                const qreal imageTop = std::is_same_v<M, Default> ? 20 : topViewMargin;
                centred(elements_[0], imageTop, imageViewSize, imageViewSize);
                auto* label = static_cast<QLabel*>(elements_[1]);
                centred(label, imageTop + imageViewSize + imageViewBottomMargin, textWidth, wrappedHeight(*label));
                if constexpr (std::is_same_v<M, Type2>) {
                    auto* button = static_cast<GradientButton*>(elements_[2]);
                    // bottom() is the last row inside the rectangle, so + 1 gives the first free
                    // one: a label with top 200 and height 40 has bottom 239, and the gap counts
                    // from 240.
                    const qreal top = label->geometry().bottom() + 1 + detailedTextLabelTopMargin + 10;
                    centred(button, top, buttonWidth(button, 30), actionButtonHeight);
                }
            } else if constexpr (std::is_same_v<M, Type1>) {
                centred(elements_[0], 20, imageViewSize, imageViewSize);
                auto* title = static_cast<QLabel*>(elements_[1]);
                const qreal titleWidth = w - textLabelMargin;
                // The title wraps to this view's own width, so its height is asked for that width
                // rather than measured in mainContentSize.
                const qreal titleHeight = title->heightForWidth(int(titleWidth));
                centred(title, 20 + imageViewSize + imageViewBottomMargin, titleWidth, titleHeight);
                auto* description = static_cast<QLabel*>(elements_[2]);
                centred(description, title->geometry().bottom() + 1 + detailedTextLabelTopMargin, textWidth,
                        wrappedHeight(*description));
            } else if constexpr (std::is_same_v<M, Text>) {
                auto* label = static_cast<QLabel*>(elements_[0]);
                // The label gets just the size of its one line; configure turned wrapping off, so
                // rounding to whole pixels cannot push a word onto a second line.
                const QSizeF line = Tessakit::sizeWithFont(label->text(), label->font());
                centred(label, cy - line.height() / 2, line.width(), line.height());
            } else if constexpr (std::is_same_v<M, Button>) {
                auto* label = static_cast<QLabel*>(elements_[0]);
                const qreal height = wrappedHeight(*label);
                // Text and button sit on either side of the middle: the text ends one margin above
                // it and the button starts one margin below, which leaves a gap of twice
                // detailedTextLabelTopMargin.
                centred(label, cy - detailedTextLabelTopMargin - height, w - textLabelMargin, height);
                auto* button = static_cast<GradientButton*>(elements_[1]);
                centred(button, cy + detailedTextLabelTopMargin, buttonWidth(button, 0), actionButtonHeight);
            } else if constexpr (std::is_same_v<M, Image>) {
                // The margin is the total for both sides: were it 40, a view of 600 by 400 would
                // place the image at 20, 20 with a size of 560 by 360.
                const QSizeF size(w - imageViewEdgesMargin, h - imageViewEdgesMargin);
                elements_[0]->setGeometry(
                    QRectF(QPointF(cx - size.width() / 2, cy - size.height() / 2), size).toRect());
            }
        },
        mode_);
}

// Unites the elements' rectangles in this view's coordinates. The null rectangle it starts from
// adds nothing, and it is returned as it is when there are no elements.
QRect NoDataView::contentFrame() const {
    QRect frame;
    for (const QWidget* element : elements_) frame |= element->geometry();
    return frame;
}

void NoDataView::actionButtonClicked() {
    if (actionButtonHandler) {
        QPointer<NoDataView> self(this);
        actionButtonHandler(self.data());
    }
}

void NoDataView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void NoDataView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void NoDataView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutContent();
}

bool NoDataView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == container_ && event->type() == QEvent::Resize) {
        // A changed size leads to resizeEvent and from there to layoutContent, so no layout call
        // is needed here.
        setGeometry(container_->rect());
    }
    return platform::View::eventFilter(watched, event);
}

} // namespace ov
