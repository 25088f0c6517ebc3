#pragma once

#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QTimer>

namespace ov {

class ScrollView;

// What the owner of a ScrollView learns about live scrolling.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) = 0;
    virtual void scrollViewDidEndScrolling(ScrollView&) {}
    virtual void scrollViewWillStartScrolling(ScrollView&) {}
};

// A scroll area that reports live scrolling (the user's wheel, drag or keys) to a delegate it
// holds weakly. At the end of its content it lets the user pull on a little further with the
// wheel (up to `maximumOverscroll` points), as an elastic scroll view does, and springs back
// when the live scroll ends; the pull is part of the visible rectangle.
class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr qreal maximumOverscroll = 60;
    static constexpr int liveScrollEndMs = 150;

    explicit ScrollView(QWidget* parent = nullptr);

    // The delegate must be a QObject as well; the scroll view does not keep it alive.
    void setDelegate(ScrollViewDelegate* delegate);
    ScrollViewDelegate* delegate() const;

    // The part of the document that shows, in the document's coordinates (y down from its top),
    // with the pull past the end included.
    QRectF documentVisibleRect() const;
    // The height of the document, or of the content when there is none.
    qreal documentHeight() const;
    qreal bottomContentInset = 0;
    qreal overscroll() const { return overscroll_; }
    bool isLiveScrolling() const { return liveScrolling_; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void liveScrollStep();
    void endLiveScroll();

    QPointer<QObject> delegateObject_;
    ScrollViewDelegate* delegate_ = nullptr;
    qreal overscroll_ = 0;
    bool liveScrolling_ = false;
    QTimer endTimer_;
};

// A clip view whose content starts at the top left (what a scroll area's viewport does here).
class ConvenientClipView : public QWidget {
    Q_OBJECT
public:
    explicit ConvenientClipView(QWidget* parent = nullptr) : QWidget(parent) {}
    bool isFlipped() const { return true; }
};

} // namespace ov
