#pragma once

#include "capture/RecordingRequest.h"
#include "capture/ScreenListUtil.h"
#include "capture/WindowGrabber.h"
#include "foundation/RecordingSettings.h"
#include "foundation/controls/CollectionView.h"
#include "platform/media/ScreenCastPortal.h"
#include "platform/system/DisplayServer.h"
#include "platform/ui/View.h"

#include <QImage>
#include <QLabel>

#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace ov {

class ActivityIndicator;
class ImageButton;
class NoDataView;
class ScrollView;

// One cell of the chooser's grid: a thumbnail and a title.
class WindowSelectionViewItem : public platform::View {
    Q_OBJECT
public:
    explicit WindowSelectionViewItem(QWidget* parent = nullptr);
    void configureWindow(const WindowProperty& window, const std::optional<QImage>& image);
    void configureDisplay(const Screen& screen);

    QLabel* imageView() const { return imageView_; }
    QLabel* textField() const { return textField_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setThumbnail(const QImage& image);
    QLabel* imageView_;
    QLabel* textField_;
    QImage thumbnail_;
};

// The window and display chooser: a grid of the displays or of the windows with their pictures,
// listed off the main thread behind a spinner, an empty state with "Refresh" when there are no
// windows. A display choice goes to the host; a window choice raises that window and asks for a
// recording of its rectangle on its display. Make it with makeView.
class WindowSelectionView : public platform::View, private CollectionViewDataSource {
    Q_OBJECT
public:
    struct WindowList {
        std::vector<WindowProperty> windows;
        std::map<std::uint32_t, QImage> images; // by window id
        std::vector<platform::DisplayInfo> displays;
        QString notice; // shown above the list (what this desktop does not let it show)
    };
    using Displayable = std::variant<WindowList, std::vector<Screen>>;

    explicit WindowSelectionView(QWidget* parent = nullptr);
    ~WindowSelectionView() override;
    void setupView() override;

    // Shows the displays (isDisplay) or the windows for a recording in `mode`, and loads them.
    void configure(bool isDisplay, ScreenRecordingMode mode);
    void reload();
    void backButtonClicked();

    const Displayable& displayable() const { return displayable_; }
    bool isWindowList = true;
    ScreenRecordingMode screenRecordingMode = ScreenRecordingMode::window;
    std::optional<Screen> selectedScreen;
    bool isLoading() const { return isLoading_; }

    QLabel* titleLabel() const { return titleLabel_; }
    // Why the window just chosen cannot be recorded (shown under the title until the next
    // choice or list); empty while there is nothing to say.
    QString notice() const;
    static const QString noBoundsNotice;
    static const QString offDisplayNotice;
    static const QString noElementNotice;
    // On Wayland the list holds XWayland's windows only: the others are reached only through the
    // desktop's own picker, which the portal offers as a window source or not at all.
    static const QString waylandWindowsNotice;
    static const QString waylandPickerNotice;
    // The notice of the window list on this kind of session with what its portal offers.
    static QString windowsNotice(platform::DisplayServer server, const std::optional<platform::ScreenCastOffer>& offer);
    ImageButton* backButton() const { return backButton_; }
    CollectionView* collectionView() const { return collectionView_; }
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }
    NoDataView* nodataView();
    bool isShowingEmptyState() const;
    // The empty state sits 30 points above the middle of the list, but never above its top: the
    // list inside the home window is shorter than the stand-alone chooser's, and a picture lifted
    // from the top edge was cut off there.
    static constexpr int emptyStateLift = -30;
    static int emptyStateTop(int areaHeight, int contentHeight);

    // Set by the host: leave the chooser; a display was chosen (true: the choice is final).
    std::function<void()> dismissHandler;
    std::function<void(const Screen&, bool)> screenSelectionHandler;
    // Set by the host: record this window (its rectangle on its display). Not called for a
    // window without a known rectangle or of which nothing is on a display: the chooser stays
    // open and says why.
    std::function<void(const RecordingRequest&)> windowSelectionHandler;

    // Where the lists come from (the X server's by default; tests give their own). They run on
    // a background queue.
    std::function<std::vector<Screen>()> loadDisplays;
    std::function<WindowList(std::optional<platform::PixelRect>)> loadWindows;

    // Acts on the item at `index` as a click on it does.
    void selectItem(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int numberOfItems(CollectionView& collectionView) override;
    QWidget* makeItem(CollectionView& collectionView, int index) override;

    void clearList();
    void showList(Displayable list);
    void showEmptyState();
    void placeEmptyState();
    void selectDisplay(const Screen& screen);
    void selectWindow(const WindowProperty& window, const WindowList& list);
    void layoutGrid();
    void showNotice(const QString& text);

    Displayable displayable_ = WindowList{};
    QLabel* titleLabel_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    ImageButton* backButton_ = nullptr;
    ScrollView* scrollView_ = nullptr;
    CollectionView* collectionView_ = nullptr;
    ActivityIndicator* activityIndicator_ = nullptr;
    NoDataView* nodataView_ = nullptr;
    bool isLoading_ = false;
    // Each load carries a number; only the newest one's result is shown.
    int loadGeneration_ = 0;
};

} // namespace ov
