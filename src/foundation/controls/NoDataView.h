#pragma once

#include "foundation/WindowSizes.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/View.h"

#include <QFont>
#include <QImage>
#include <QPointer>

#include <functional>
#include <variant>

namespace ov {

// What every list and picker shows in place of its content when there is nothing to show or a
// load failed: an image, a title, a text and an optional action button ("Retry") in one of six
// arrangements. It covers the whole container it is shown in and swallows clicks there.
class NoDataView : public platform::View {
    Q_OBJECT
public:
    struct Default {
        QImage image;
        QString description;
    };
    struct Type1 {
        QImage image;
        QString title;
        QString description;
    };
    struct Type2 {
        QImage image;
        QString description;
        QString buttonTitle;
    };
    struct Text {
        QString description;
    };
    struct Button {
        QString title; // the button's title
        QString description;
    };
    struct Image {
        QImage image;
    };
    using DisplayMode = std::variant<Default, Type1, Type2, Text, Button, Image>;

    // The main window's content size, which the text measures wrap in.
    static constexpr QSize mainContentSize{mainWindowSize.width, mainWindowSize.height};
    static constexpr int minimumButtonTitleWidth = 100;

    explicit NoDataView(QWidget* parent = nullptr);

    // Made on first use: white, under every other element.
    platform::View* backgroundView();
    std::function<void(NoDataView*)> actionButtonHandler;
    qreal imageViewSize = 170;
    QFont detailTextLabelFontSize; // kept with the view; the layout does not read it
    qreal imageViewBottomMargin = 10;
    qreal imageViewEdgesMargin = 50;
    qreal textLabelMargin = 32;
    qreal topViewMargin = 20;
    qreal detailedTextLabelTopMargin = 10;
    qreal actionButtonHeight = 40;
    qreal actionButtonTitlePadding = 30;

    // Shows this view over `view` (it covers it exactly and follows its size) in `mode`; the
    // last call decides what is shown. Hide it again with removeFromSuperview; it stays a child
    // of its last container, which deletes it with itself.
    void configure(QWidget* view, const DisplayMode& mode);
    void removeFromSuperview();

    Q_INVOKABLE void actionButtonClicked();

    NSLabel* makeLabel(const QColor& color);
    GradientButton* makeActionButton();
    // The first action button among the view's children, if any.
    GradientButton* actionButton() const;
    // Places the content again (after a margin changed); the frame it takes in the view.
    void layoutContent();
    QRect contentFrame() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::ImageView* makeImageView(const QImage& image);

    platform::View* backgroundView_ = nullptr;
    DisplayMode mode_ = Text{};
    QPointer<QWidget> container_;
    std::vector<QWidget*> elements_; // in adding order
};

} // namespace ov
