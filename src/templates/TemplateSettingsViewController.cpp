/*
 * Shows two panels, one for the template's settings and one for its transition effect, and
 * collects the user's choices. The settings panel creates the transition panel once and is its
 * delegate; the genre picker comes from a replaceable factory and is made anew for each opening.
 * Choices update the panel's own fields and green dots at once, while its delegate hears of them
 * only when the panel closes. Closing hides a panel and does not delete it, so its state lasts
 * until it is shown again.
 */
#include "templates/TemplateSettingsViewController.h"

#include "platform/ui/ImageAssets.h"

#include <QMouseEvent>

namespace ov {

namespace {

const QColor lightGrey = QColor::fromRgbF(0.97, 0.97, 0.97);
const QColor dotGreen = QColor(56, 206, 142);
const QColor dimmed = QColor(0, 0, 0, 128);

QFont settingsFont(int size) {
    QFont font;
    // The size is in pixels, so it does not vary with the screen's DPI as a point size would.
    font.setPixelSize(size);
    return font;
}

void roundTopCorners(platform::View& view, qreal radius) {
    // Only the top corners are round: the lower ones sit on the screen's bottom edge, outside.
    view.ensureLayer().cornerRadius = radius;
}

bool isRelease(QEvent* event) {
    // The type is tested before the cast, because event filters receive all kinds of events and
    // only mouse events may be cast to QMouseEvent.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}

} // namespace

// --- The transition panel

TemplateTransitionViewController::TemplateTransitionViewController(QWidget* parent) : platform::View(parent) {}

void TemplateTransitionViewController::setupView() {
    setObjectName(QStringLiteral("TemplateTransitionViewController"));
    resize(viewSize);
    ensureLayer().backgroundColor = dimmed;
    roundTopCorners(*this, 20);

    detailsView_ = platform::makeView<platform::View>(this);
    detailsView_->setObjectName(QStringLiteral("detailsView"));
    detailsView_->ensureLayer().backgroundColor = QColor(Qt::white);
    roundTopCorners(*detailsView_, 20);

    titleLb_ = new NSLabel(detailsView_);
    titleLb_->setText(QStringLiteral("Transition effects"));
    titleLb_->setFont(settingsFont(22));

    enableImg_ = new platform::ImageView(detailsView_);
    enableImg_->setObjectName(QStringLiteral("enableImg"));
    // Clicks on the image are caught in eventFilter, so the image view needs no click handling of
    // its own.
    enableImg_->installEventFilter(this);
    enableImg_->setCursor(Qt::PointingHandCursor);

    descriptionLb_ = new QLabel(detailsView_);
    descriptionLb_->setEnabled(false);
    descriptionLb_->setWordWrap(true);
    descriptionLb_->setFont(settingsFont(15));
    // The label is disabled; the explicit colour keeps its text black instead of the palette's
    // disabled grey.
    descriptionLb_->setStyleSheet(QStringLiteral("color: black;"));
    descriptionLb_->setText(
        QStringLiteral("Enabling this effect will give smooth transactions between videos. The black "
                       "frames between the videos will be removed"));
    refreshSwitch();
}

// Draws the switch from transitionVal. Setting that field does not redraw anything, so whoever
// changes it has to call this afterwards.
void TemplateTransitionViewController::refreshSwitch() {
    enableImg_->setImage(platform::namedImage(transitionVal ? "transitionon" : "transitionoff"));
}

void TemplateTransitionViewController::enableImgClicked() {
    // Only the panel's own value flips here; the delegate learns of it in backViewClicked.
    transitionVal = !transitionVal;
    refreshSwitch();
}

void TemplateTransitionViewController::backViewClicked() {
    // Reported on each close, even when the switch was not touched, so the delegate must accept an
    // unchanged value.
    if (delegate) delegate->didChangeTransition(transitionVal);
    hide();
}

void TemplateTransitionViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // The white area takes the lowest 260 points. At the height of 300 that the settings panel
    // gives this view, a dimmed band of 40 points stays free above it, and a click there closes
    // the panel.
    detailsView_->setGeometry(0, height() - 260, width(), 260);
    titleLb_->setGeometry(15, 25, detailsView_->width() - 110, 30);
    // The switch starts 78 points from the right edge and the title ends 95 points from it, which
    // leaves a gap of 17.
    enableImg_->setGeometry(detailsView_->width() - 25 - 53, 25, 53, 43);
    descriptionLb_->setGeometry(15, 25 + 30 + 30, detailsView_->width() - 30, 70);
}

void TemplateTransitionViewController::mouseReleaseEvent(QMouseEvent* event) {
    // A click outside the white area closes the panel.
    if (event->button() == Qt::LeftButton && !detailsView_->geometry().contains(event->position().toPoint())) {
        backViewClicked();
        return;
    }
    platform::View::mouseReleaseEvent(event);
}

bool TemplateTransitionViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == enableImg_ && isRelease(event)) {
        enableImgClicked();
        // The release is used up here and does not reach the image view.
        return true;
    }
    return platform::View::eventFilter(watched, event);
}

// --- The settings panel

TemplateSettingsViewController::TemplateSettingsViewController(std::shared_ptr<VideoTemplateMergeViewModel> viewModel,
                                                               QWidget* parent)
    : platform::View(parent), viewModel_(std::move(viewModel)) {}

std::function<QWidget*(QWidget*, GenrePickerRequest)>& TemplateSettingsViewController::genrePickerFactory() {
    // One factory serves all settings panels. It is empty until someone assigns it through the
    // returned reference, and until then a click on the music tile does nothing.
    static std::function<QWidget*(QWidget*, GenrePickerRequest)> factory;
    return factory;
}

// Builds a tile of 150 by 150 in detailsView_, which must exist already. The icon is handed back
// through the reference because the dots are later attached to it.
platform::View* TemplateSettingsViewController::makeTile(const char* image, const QString& title,
                                                         platform::ImageView*& icon) {
    auto* tile = platform::makeView<platform::View>(detailsView_);
    tile->setCursor(Qt::PointingHandCursor);
    // The icon and the label let mouse events through, so a click anywhere on the tile arrives at
    // the tile itself, the object eventFilter compares with.
    tile->installEventFilter(this);
    icon = new platform::ImageView(tile);
    icon->setImage(platform::namedImage(image));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // (150 - 88) / 2 = 31 points on either side centre the icon; the title below it starts at 5 +
    // 88 + 15 = 108.
    icon->setGeometry((150 - 88) / 2, 5, 88, 88);
    auto* label = new NSLabel(tile);
    label->setText(title);
    label->setFont(settingsFont(14));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setGeometry(5, 5 + 88 + 15, 140, 20);
    tile->resize(150, 150);
    return tile;
}

void TemplateSettingsViewController::setupView() {
    setObjectName(QStringLiteral("TemplateSettingsViewController"));
    resize(viewSize);
    ensureLayer().backgroundColor = dimmed;
    roundTopCorners(*this, 20);

    detailsView_ = platform::makeView<platform::View>(this);
    detailsView_->setObjectName(QStringLiteral("detailsView"));
    detailsView_->ensureLayer().backgroundColor = lightGrey;
    roundTopCorners(*detailsView_, 20);

    titleLbval_ = new NSLabel(detailsView_);
    titleLbval_->setText(QStringLiteral("Template settings"));
    titleLbval_->setFont(settingsFont(17));

    musicView_ = makeTile("musicnew", QStringLiteral("Background music"), musicIcon_);
    musicView_->setObjectName(QStringLiteral("musicView"));
    transitionView_ = makeTile("transitionnew", QStringLiteral("Transition effects"), transitionIcon_);
    transitionView_->setObjectName(QStringLiteral("transitionView"));

    closeButton_ = new OVButton(this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setBordered(false);
    closeButton_->setImage(platform::namedImage("close"));
    closeButton_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { backViewClicked(); });

    // Made once and kept hidden; transitionViewClicked fills it with the current value and shows
    // it.
    controller_ = platform::makeView<TemplateTransitionViewController>(this);
    controller_->hide();
}

void TemplateSettingsViewController::showEvent(QShowEvent* event) {
    platform::View::showEvent(event);
    // The starting dots are applied at the first show only, so `dotsetup` and `transitionVal` must
    // be set before it. Later shows keep the dots as the user's choices left them.
    if (dotsApplied_) return;
    dotsApplied_ = true;
    if (dotsetup) showDot(musicDot_, musicIcon_);
    if (transitionVal) showDot(transitionDot_, transitionIcon_);
}

void TemplateSettingsViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    detailsView_->setGeometry(0, 0, width(), 200);
    titleLbval_->setGeometry(20, 20, 300, 22);
    // The two tiles, 50 points apart, centred.
    const int top = 20 + 22 + 20;
    // The tiles and their gap are 350 points wide. In a panel 450 wide the first tile starts at 50
    // and the second at 250.
    const int left = (width() - (150 * 2 + 50)) / 2;
    musicView_->move(left, top);
    transitionView_->move(left + 150 + 50, top);
    closeButton_->setGeometry(width() - 10 - 20, 10, 20, 20);
    closeButton_->raise();
    controller_->setGeometry(0, 0, width(), 300);
    // An open picker follows the panel's size; there is none until the music tile has been
    // clicked.
    if (genrePicker_) genrePicker_->setGeometry(0, 0, width(), 300);
}

// Takes the pointer by reference: the first call creates the dot and stores it in the caller's
// field, later calls reuse it. The dot is a child of the icon, so it moves with it.
void TemplateSettingsViewController::showDot(platform::View*& dot, platform::ImageView* icon) {
    if (!dot) {
        dot = platform::makeView<platform::View>(icon);
        dot->ensureLayer().backgroundColor = dotGreen;
        dot->ensureLayer().cornerRadius = dotSize / 2.0;
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // On an icon 88 points wide the dot starts at x 66, in the right-hand quarter.
    dot->setGeometry(icon->width() * 3 / 4, 13, dotSize, dotSize);
    dot->show();
}

void TemplateSettingsViewController::musicViewClicked() {
    auto& factory = genrePickerFactory();
    if (!factory) return;
    // The picker may outlive this panel; the guarded pointer turns a late choice into nothing
    // instead of a call on a deleted object.
    QPointer<TemplateSettingsViewController> weak(this);
    GenrePickerRequest request;
    request.templateID = viewModel_->templateID;
    request.dataManager = &viewModel_->dataManager();
    // didChooseMusic writes this field, so a picker opened again starts from the latest choice.
    request.currentTrack = viewModel_->selectedAudio;
    request.selectionHandler = [weak](const std::optional<Audio>& track) {
        if (weak) weak->didChooseMusic(track);
    };
    // Deleted later, not at once, so a picker that is still handling an event can finish it.
    if (genrePicker_) genrePicker_->deleteLater();
    genrePicker_ = factory(this, std::move(request));
    // The factory may return no picker.
    if (!genrePicker_) return;
    genrePicker_->setGeometry(0, 0, width(), 300);
    genrePicker_->show();
    genrePicker_->raise();
}

void TemplateSettingsViewController::didChooseMusic(const std::optional<Audio>& track) {
    // No music arrives in two forms, an empty value or a track with the "no music" id; both are
    // stored as an empty `audiodata`.
    const bool noMusic = !track || track->id == Audio::noMusicID;
    // An empty `audiodata` does not say by itself that the user removed the music, so the kind of
    // change is recorded beside it.
    musicChange = noMusic ? MusicChange::cleared : MusicChange::chosen;
    audiodata = noMusic ? std::nullopt : track;
    // The view model changes right away, before the panel is closed.
    viewModel_->selectedAudio = audiodata;
    if (noMusic) {
        // The dot exists only if music was shown as chosen before.
        if (musicDot_) musicDot_->hide();
    } else {
        showDot(musicDot_, musicIcon_);
    }
}

void TemplateSettingsViewController::transitionViewClicked() {
    controller_->delegate = this;
    controller_->transitionVal = transitionVal;
    // Needed because the panel may still show the switch as it was left at its last closing.
    controller_->refreshSwitch();
    controller_->setGeometry(0, 0, width(), 300);
    controller_->show();
    // resizeEvent raises the close button, so the panel has to be raised to cover it.
    controller_->raise();
}

// Called when the transition panel closes. The value is kept here and goes to this panel's own
// delegate in backViewClicked.
void TemplateSettingsViewController::didChangeTransition(bool transition) {
    transitionVal = transition;
    if (transition) {
        showDot(transitionDot_, transitionIcon_);
    } else if (transitionDot_) {
        transitionDot_->hide();
    }
}

void TemplateSettingsViewController::backViewClicked() {
    // The delegate gets all three values on each close, whether or not anything changed, and
    // before the panel is hidden.
    if (delegate) delegate->didChangeTemplateSettings(audiodata, transitionVal, musicChange);
    hide();
}

void TemplateSettingsViewController::mouseReleaseEvent(QMouseEvent* event) {
    // The click position and detailsView_'s geometry are both in this view's coordinates. The grey
    // area is the top 200 points, so a click below it closes the panel.
    if (event->button() == Qt::LeftButton && !detailsView_->geometry().contains(event->position().toPoint())) {
        backViewClicked();
        return;
    }
    platform::View::mouseReleaseEvent(event);
}

bool TemplateSettingsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (isRelease(event)) {
        // Both tiles share this filter, so the watched object decides which screen opens; a
        // release elsewhere goes on to the base class.
        if (watched == musicView_) {
            musicViewClicked();
            return true;
        }
        if (watched == transitionView_) {
            transitionViewClicked();
            return true;
        }
    }
    return platform::View::eventFilter(watched, event);
}

} // namespace ov
