/*
 * Lets the user pick a display or a window from a grid and turns the pick into a call of the
 * host's handlers. A reload empties the grid, runs a loader on a background queue and hands its
 * result to showList on the main queue. The result is kept in displayable_, which feeds the grid's
 * cells and is read again when an item is picked. In window mode a display pick leads on to the
 * window list, whose loader gets that display's bounds. The child widgets are made in setupView,
 * so it must run before anything is configured or loaded.
 */
#include "recording_ui/WindowSelectionView.h"

#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/ScrollView.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/ImageAssets.h"
#include "platform/x11/WindowList.h"
#include "recording_ui/WindowSelectionModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <memory>
#include <set>

namespace ov {

namespace {

// Raises the chosen window and sees that it stays in front during the countdown: a window
// manager busy with the click on the chooser may drop the request (seen with openbox on a loaded
// machine), so it is asked again while another window still lies over it.
void bringToFront(const WindowElement& element) {
    element.raise();
    // Owned by the application rather than the chooser, so the retries go on even if the chooser
    // is destroyed meanwhile.
    auto* timer = new QTimer(qApp);
    timer->setInterval(150);
    auto checks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, element, checks] {
        // Checks 1 to 12 may each raise the window again and the 13th stops, so a window that
        // never gets in front is given up after 13 x 150 ms, about two seconds.
        if (++*checks > 12 || element.isInFront()) {
            timer->deleteLater();
            return;
        }
        element.raise();
    });
    timer->start();
}

constexpr int columns = 2;
constexpr int itemHeight = 135;
constexpr int interitemSpacing = 20;
constexpr int lineSpacing = 13;
constexpr int margin = 16;
constexpr int titleHeight = 24;
constexpr int headerHeight = 44;
constexpr int noticeHeight = 36;

// The default loadWindows, run on the background queue. It touches no widget: pictures, displays
// and notice travel back in one value, so they belong to the same moment as the windows.
WindowSelectionView::WindowList windowsFromServer(std::optional<platform::PixelRect> screenBounds) {
    WindowSelectionView::WindowList list;
    list.windows = WindowGrabber::shared().refreshWindows(screenBounds);
    // The portal is asked only on Wayland. Elsewhere the notice stays empty, and showNotice hides
    // its label for an empty text.
    if (platform::displayServer() == platform::DisplayServer::wayland) {
        list.notice =
            WindowSelectionView::windowsNotice(platform::DisplayServer::wayland, platform::ScreenCastPortal::offer());
    }
    for (const auto& window : list.windows) {
        if (window.id) {
            // A window without an id or a picture gets no entry in the map, and its cell then
            // shows the title alone.
            if (auto image = platform::WindowList::windowImage(*window.id)) {
                list.images[*window.id] = std::move(*image);
            }
        }
    }
    list.displays = platform::DisplayList::displays();
    return list;
}

} // namespace

// ---------------------------------------------------------------------------------------------

WindowSelectionViewItem::WindowSelectionViewItem(QWidget* parent)
    : platform::View(parent), imageView_(new QLabel(this)), textField_(new QLabel(this)) {
    imageView_->setAlignment(Qt::AlignCenter);
    textField_->setAlignment(Qt::AlignCenter);
    // Window titles come from other programs. Plain text keeps any markup in them from being
    // rendered.
    textField_->setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void WindowSelectionViewItem::configureWindow(const WindowProperty& window, const std::optional<QImage>& image) {
    textField_->setText(QString::fromStdString(WindowSelectionModel::windowTitle(window.appName, window.windowName)));
    if (image && !image->isNull()) {
        setThumbnail(*image);
    }
}

void WindowSelectionViewItem::configureDisplay(const Screen& screen) {
    // A display without a name is titled by its order, such as "Desktop 2".
    textField_->setText(screen.name.empty() ? "Desktop " + QString::number(screen.order)
                                            : QString::fromStdString(screen.name));
    if (screen.image && !screen.image->isNull()) {
        setThumbnail(*screen.image);
    }
}

void WindowSelectionViewItem::setThumbnail(const QImage& image) {
    thumbnail_ = image;
    // A new picture does not change the cell's size, so no resize event would come to draw it.
    // Null is fine here because the event is not read.
    resizeEvent(nullptr);
}

void WindowSelectionViewItem::resizeEvent(QResizeEvent*) {
    const int textHeight = textField_->sizeHint().height();
    // The title keeps its natural height at the bottom, and the picture gets the rest less a gap
    // of 4.
    imageView_->setGeometry(0, 0, width(), height() - textHeight - 4);
    textField_->setGeometry(0, height() - textHeight, width(), textHeight);
    if (thumbnail_.isNull() || imageView_->width() <= 0 || imageView_->height() <= 0) {
        return;
    }
    // The picture fills the thumbnail's box, with rounded corners (radius 5).
    const QSize box = thumbnail_.size().scaled(imageView_->size(), Qt::KeepAspectRatio);
    // Scaled from the stored picture each time, so repeated resizing does not degrade it. A
    // 1920x1080 picture in a 160x100 label gets a box of 160x90, which the label centres.
    QImage rounded(box, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show through outside the rounded corners.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), 5, 5);
    painter.setClipPath(clip);
    painter.drawImage(QRect(QPoint(0, 0), box), thumbnail_);
    painter.end();
    imageView_->setPixmap(QPixmap::fromImage(rounded));
}

// ---------------------------------------------------------------------------------------------

WindowSelectionView::WindowSelectionView(QWidget* parent) : platform::View(parent) {
    setObjectName("WindowSelectionView");
    // Both loaders are plain members, so they can be replaced before a reload; each load works on
    // its own copy.
    loadDisplays = [] { return ScreenListUtil::screensWithSnapshots(); };
    loadWindows = [](std::optional<platform::PixelRect> bounds) { return windowsFromServer(bounds); };
}

WindowSelectionView::~WindowSelectionView() = default;

const QString WindowSelectionView::waylandWindowsNotice =
    QStringLiteral("Only XWayland windows are listed; for other windows record the display or an area.");
const QString WindowSelectionView::waylandPickerNotice =
    QStringLiteral("Only XWayland windows are listed; other windows need the desktop's own picker.");

QString WindowSelectionView::windowsNotice(platform::DisplayServer server,
                                           const std::optional<platform::ScreenCastOffer>& offer) {
    if (server != platform::DisplayServer::wayland) {
        return {};
    }
    // No offer counts the same as an offer without windows.
    return offer && offer->offersWindows() ? waylandPickerNotice : waylandWindowsNotice;
}

const QString WindowSelectionView::noBoundsNotice =
    QStringLiteral("This window cannot be recorded: its size and place are not known. Choose another window.");
const QString WindowSelectionView::noElementNotice = QStringLiteral(
    "This window cannot be recorded: it cannot be brought to the front (it may be minimised). Refresh the list or "
    "choose another window.");
const QString WindowSelectionView::offDisplayNotice = QStringLiteral(
    "This window cannot be recorded: no part of it is on a display. Move it onto a display or choose another window.");

QString WindowSelectionView::notice() const {
    // Tests isHidden, not isVisible, so the text is also reported while the chooser itself is not
    // on screen. Before setupView there is no label and the result is empty.
    return noticeLabel_ && !noticeLabel_->isHidden() ? noticeLabel_->text() : QString();
}

void WindowSelectionView::showNotice(const QString& text) {
    noticeLabel_->setText(text);
    // Visibility is set before layoutGrid, which reads it to start the list at 44 pixels without a
    // notice or at 44 + 36 = 80 with one.
    noticeLabel_->setVisible(!text.isEmpty());
    layoutGrid();
}

void WindowSelectionView::setupView() {
    titleLabel_ = new QLabel(this);
    QFont titleFont = titleLabel_->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel_->setFont(titleFont);
    titleLabel_->setAlignment(Qt::AlignCenter);

    noticeLabel_ = new QLabel(this);
    noticeLabel_->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel_->setWordWrap(true);
    noticeLabel_->setAlignment(Qt::AlignCenter);
    QFont noticeFont = noticeLabel_->font();
    noticeFont.setPixelSize(12);
    noticeLabel_->setFont(noticeFont);
    QPalette noticePalette = noticeLabel_->palette();
    noticePalette.setColor(QPalette::WindowText, QColor(0xD9, 0x30, 0x25));
    noticeLabel_->setPalette(noticePalette);
    noticeLabel_->hide();

    backButton_ = platform::makeView<ImageButton>(this);
    backButton_->setImage(platform::namedImage("chevron.left"));
    backButton_->setText("Back");
    backButton_->setIsUpperCased(false);
    backButton_->setTextPosition(platform::NSTextAlignment::left);
    backButton_->setBackgroundColor(Qt::transparent);
    backButton_->resize(80, 28);
    connect(backButton_, &Button::clicked, this, &WindowSelectionView::backButtonClicked);

    scrollView_ = new ScrollView(this);
    // The grid gets its size through relayout in layoutGrid, so the scroll area must not resize it
    // as well.
    scrollView_->setWidgetResizable(false);
    scrollView_->setFrameShape(QFrame::NoFrame);
    collectionView_ = platform::makeView<CollectionView>();
    // The grid calls back into numberOfItems and makeItem here, so displayable_ has to be up to
    // date before each reloadData.
    collectionView_->dataSource = this;
    collectionView_->interitemSpacing = interitemSpacing;
    collectionView_->lineSpacing = lineSpacing;
    collectionView_->sectionInset = QMargins(margin, margin, margin, margin);
    collectionView_->isSelectable = true;
    collectionView_->didSelectItem = [this](int index) { selectItem(index); };
    scrollView_->setWidget(collectionView_);

    activityIndicator_ = platform::makeView<ActivityIndicator>(collectionView_);
    activityIndicator_->setSize(ActivityIndicator::LayoutType::large);
    layoutGrid();
}

NoDataView* WindowSelectionView::nodataView() {
    // Made on first use. Until then the pointer is null, which isShowingEmptyState and
    // placeEmptyState test for.
    if (!nodataView_) {
        nodataView_ = platform::makeView<NoDataView>();
    }
    return nodataView_;
}

bool WindowSelectionView::isShowingEmptyState() const { return nodataView_ && nodataView_->isVisible(); }

void WindowSelectionView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutGrid();
}

void WindowSelectionView::layoutGrid() {
    // A resize can arrive before setupView has made the children.
    if (!scrollView_) {
        return;
    }
    titleLabel_->setGeometry(0, (headerHeight - titleHeight) / 2, width(), titleHeight);
    backButton_->move(8, (headerHeight - backButton_->height()) / 2);
    const int top = headerHeight + (noticeLabel_->isHidden() ? 0 : noticeHeight);
    noticeLabel_->setGeometry(margin, headerHeight, std::max(0, width() - 2 * margin), noticeHeight);
    scrollView_->setGeometry(0, top, width(), std::max(0, height() - top));
    const int scroller = scrollView_->verticalScrollBar()->isVisible() ? scrollView_->verticalScrollBar()->width() : 0;
    const int viewport = scrollView_->viewport()->width();
    // One gap is taken off, which fits two columns; another column count needs one gap fewer than
    // its columns. A viewport of 600 with no scroll bar showing gives (600 - 20 - 32) / 2 = 274.
    const int itemWidth = std::max(1, (viewport - scroller - interitemSpacing - 2 * margin) / columns);
    collectionView_->itemSize = QSize(itemWidth, itemHeight);
    collectionView_->relayout(viewport, scrollView_->viewport()->height());
    activityIndicator_->adjustSize();
    activityIndicator_->move((viewport - activityIndicator_->width()) / 2,
                             (scrollView_->viewport()->height() - activityIndicator_->height()) / 2);
    placeEmptyState();
}

// The list kind is set before reload, which picks its loader by it. An earlier selectedScreen is
// left in place and still applies to a window list.
void WindowSelectionView::configure(bool isDisplay, ScreenRecordingMode mode) {
    isWindowList = !isDisplay;
    screenRecordingMode = mode;
    titleLabel_->setText(isDisplay ? "Select Display" : "Select Window");
    reload();
}

// Keeps the kind of list held in displayable_ in step with isWindowList, so the grid is empty and
// of the right kind while the load runs.
void WindowSelectionView::clearList() {
    if (isWindowList) {
        displayable_ = WindowList{};
    } else {
        displayable_ = std::vector<Screen>{};
    }
    collectionView_->reloadData();
    layoutGrid();
}

void WindowSelectionView::reload() {
    showNotice({});
    clearList();
    isLoading_ = true;
    activityIndicator_->startAnimating();
    // If a second reload starts while the first still runs, the first result comes back with
    // number 1 against a counter of 2 and is dropped.
    const int generation = ++loadGeneration_;
    const QPointer<WindowSelectionView> weak(this);
    if (isWindowList) {
        std::optional<platform::PixelRect> bounds;
        if (selectedScreen) {
            bounds = selectedScreen->bounds;
        }
        // The application's main window and the window the chooser shows in are not for
        // recording.
        std::set<std::uint32_t> own;
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (window == this->window() || window->inherits("ov::NSMainWindow")) {
                // internalWinId gives 0 for a widget that has no native window yet, whereas winId
                // would create one just for asking.
                if (const WId id = window->internalWinId()) {
                    own.insert(static_cast<std::uint32_t>(id));
                }
            }
        }
        // Loader, bounds and own ids are captured by value, so the background task reads no member
        // of the chooser. The weak pointer is tested only back on the main queue, where widgets
        // live.
        platform::GlobalQueue::async([weak, generation, load = loadWindows, bounds, own = std::move(own)] {
            auto list = load(bounds);
            // A window without an id cannot be matched against the own ids and stays in the list.
            std::erase_if(list.windows, [&own](const WindowProperty& w) { return w.id && own.contains(*w.id); });
            platform::MainQueue::async([weak, generation, list = std::move(list)]() mutable {
                if (weak && weak->loadGeneration_ == generation) {
                    weak->showList(std::move(list));
                }
            });
        });
    } else {
        // The same path as for windows, with neither bounds nor a filter.
        platform::GlobalQueue::async([weak, generation, load = loadDisplays] {
            auto screens = load();
            platform::MainQueue::async([weak, generation, screens = std::move(screens)]() mutable {
                if (weak && weak->loadGeneration_ == generation) {
                    weak->showList(std::move(screens));
                }
            });
        });
    }
}

void WindowSelectionView::showList(Displayable list) {
    isLoading_ = false;
    activityIndicator_->stopAnimating();
    displayable_ = std::move(list);
    collectionView_->reloadData();
    layoutGrid();
    if (const auto* windows = std::get_if<WindowList>(&displayable_)) {
        // The notice goes first because it changes the height of the list, in which showEmptyState
        // then centres its content. An empty list of displays gets neither.
        showNotice(windows->notice);
        if (windows->windows.empty()) {
            showEmptyState();
        }
    }
}

int WindowSelectionView::emptyStateTop(int areaHeight, int contentHeight) {
    // An area of 400 with content of 200 gives 100 - 30 = 70. With an area of 220 it would be 10 -
    // 30 = -20, so the content stays at 0.
    return std::max(0, (areaHeight - contentHeight) / 2 + emptyStateLift);
}

void WindowSelectionView::placeEmptyState() {
    if (!nodataView_ || nodataView_->isHidden()) return; // (also while the chooser itself is hidden)
    const QRect content = nodataView_->contentFrame();
    const int top = emptyStateTop(scrollView_->height(), content.height());
    // Both are compared, since the margin alone does not tell where the content was last laid out.
    if (nodataView_->topViewMargin == top && content.top() == top) return;
    nodataView_->topViewMargin = top;
    nodataView_->layoutContent();
}

void WindowSelectionView::showEmptyState() {
    auto* empty = nodataView();
    // A starting margin only; placeEmptyState works out the final one from the content's height,
    // which it reads after configure.
    empty->topViewMargin = emptyStateLift;
    empty->configure(scrollView_,
                     NoDataView::Type2{platform::namedImage("Empty-state"),
                                       "There are no active windows in your current workspace.", "Refresh"});
    placeEmptyState();
    const QPointer<WindowSelectionView> weak(this);
    empty->actionButtonHandler = [weak](NoDataView* view) {
        const QPointer<WindowSelectionView> self = weak; // clearing the handler destroys `weak`
        if (!self) {
            return;
        }
        // Handler and view are taken away before the reload, because another empty result sets
        // both up again.
        view->actionButtonHandler = nullptr;
        view->removeFromSuperview();
        self->reload();
    };
}

void WindowSelectionView::backButtonClicked() {
    if (dismissHandler) {
        dismissHandler();
    }
}

int WindowSelectionView::numberOfItems(CollectionView&) {
    if (const auto* windows = std::get_if<WindowList>(&displayable_)) {
        return int(windows->windows.size());
    }
    return int(std::get<std::vector<Screen>>(displayable_).size());
}

QWidget* WindowSelectionView::makeItem(CollectionView&, int index) {
    auto* item = platform::makeView<WindowSelectionViewItem>();
    if (const auto* list = std::get_if<WindowList>(&displayable_)) {
        const auto& window = list->windows.at(std::size_t(index));
        std::optional<QImage> image;
        if (window.id) {
            if (auto found = list->images.find(*window.id); found != list->images.end()) {
                // QImage shares its pixels between copies, so this is cheap.
                image = found->second;
            }
        }
        item->configureWindow(window, image);
    } else {
        item->configureDisplay(std::get<std::vector<Screen>>(displayable_).at(std::size_t(index)));
    }
    return item;
}

void WindowSelectionView::selectItem(int index) {
    // The list is empty during a load, so a pick made then ends here instead of reaching at(),
    // which throws for a bad index.
    if (index < 0 || index >= numberOfItems(*collectionView_)) {
        return;
    }
    if (const auto* list = std::get_if<WindowList>(&displayable_)) {
        const WindowList copy = *list; // the handlers may reload the list
        selectWindow(copy.windows.at(std::size_t(index)), copy);
    } else {
        // Copied because the reload in selectDisplay replaces displayable_, and a reference into
        // it would dangle.
        const Screen screen = std::get<std::vector<Screen>>(displayable_).at(std::size_t(index));
        selectDisplay(screen);
    }
}

void WindowSelectionView::selectDisplay(const Screen& screen) {
    selectedScreen = screen;
    const QPointer<WindowSelectionView> weak(this);
    // The flag is false in window mode, where the display is only the first step and a window is
    // still to be picked.
    if (screenSelectionHandler) {
        screenSelectionHandler(screen, screenRecordingMode != ScreenRecordingMode::window);
    }
    // The handler may have destroyed the chooser, so no member may be touched before this test.
    if (!weak) {
        return;
    }
    if (screenRecordingMode == ScreenRecordingMode::window) {
        isWindowList = true;
        titleLabel_->setText("Select Window");
        reload();
    } else if (dismissHandler) {
        dismissHandler();
    }
}

void WindowSelectionView::selectWindow(const WindowProperty& window, const WindowList& list) {
    showNotice({});
    if (!window.windowElement) {
        // Nothing brings it to the front: it was minimised or closed since the list was made.
        showNotice(noElementNotice);
        return;
    }
    // Raised before the remaining checks, so a window that turns out not to be recordable still
    // comes forward.
    bringToFront(*window.windowElement);
    if (!window.bounds) {
        showNotice(noBoundsNotice);
        return;
    }
    std::optional<platform::DisplayInfo> chosen;
    if (selectedScreen) {
        // The display record loaded together with the window list is preferred, since its bounds
        // and the window's come from the same load. The stored selectedScreen serves only when its
        // display is not in that list.
        for (const auto& display : list.displays) {
            if (display.displayID == selectedScreen->displayID) {
                chosen = display;
            }
        }
        if (!chosen) {
            chosen = WindowSelectionModel::displayOf(*selectedScreen);
        }
    }
    // A chosen display wins even if the window lies wholly on another one. captureRect then finds
    // no overlap and the off-display notice is shown.
    const auto display = WindowSelectionModel::displayForWindow(*window.bounds, list.displays, chosen);
    const auto area = display ? WindowSelectionModel::captureRect(*window.bounds, display->bounds) : std::nullopt;
    if (!area) {
        // Nothing of the window is on its display: there is nothing to record.
        showNotice(offDisplayNotice);
        return;
    }
    RecordingRequest request;
    request.mode = ScreenRecordingMode::window;
    // Relative to the top-left corner of request.display, so the two must be read together.
    request.captureRect = area;
    request.display = display;
    request.window = window.id;
    if (windowSelectionHandler) {
        windowSelectionHandler(request);
    }
}

} // namespace ov
