#include "app/NSMainWindow.h"

#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "backend/UserManager.h"
#include "capture/RecordingManager.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/ViewRegistry.h"
#include "platform/ui/WindowStacking.h"
#include "upload/CoreDataManager.h"

#include <QApplication>
#include <QPainterPath>
#include <QRegion>
#include <QStyle>

namespace ov {

namespace {

// The colour the arrow takes under the notifications list and the advanced settings.
const QColor lightSalmon = QColor::fromRgbF(245 / 255.0, 192 / 255.0, 178 / 255.0, 0.15);

QRegion roundedRegion(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

NSMainWindow::NSMainWindow()
    : BaseWindow(Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint),
      wConfig(std::make_shared<DefaultConfiguration>()) {
    setWindowTitle(QStringLiteral("Orbel Video"));
    resize(contentWidth, contentHeight);
    platform::setWindowLevel(this, windowLevel);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A compositor that comes or goes while the window exists changes its shape.
    platform::onCompositorChanged(this, [this](bool) { updateShape(); });

    observe(NotificationName::homeViewController, &NSMainWindow::showHome);
    observe(NotificationName::notificationsListViewController,
            [](NSMainWindow& w) { w.showStoryboardContent(notificationsListViewControllerType); });
    observe(NotificationName::advancedSettingsView,
            [](NSMainWindow& w) { w.showStoryboardContent(advancedSettingsControllerType); });
    observe(NotificationName::signinViewController, &NSMainWindow::showSignin);
    observe(NotificationName::authenticationTokenError, &NSMainWindow::handleAuthenticationTokenError);
    observe(NotificationName::logOut, &NSMainWindow::handleLogout);
    observe(NotificationName::loginSuccess, &NSMainWindow::handleLoginSuccess);

    if (UserManager::shared().isLoggedIn()) {
        setContentView(homeViewController());
    } else {
        loginViewController_ = makeContent(signinViewControllerType);
        setContentView(loginViewController_);
    }
    // The light appearance, whatever the desktop's theme is.
    setPalette(QApplication::style()->standardPalette());
}

NSMainWindow::~NSMainWindow() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // The home screen, when it is not shown, belongs to nobody else.
    if (homeViewController_ && !isAncestorOf(homeViewController_)) {
        delete homeViewController_.data();
    }
}

void NSMainWindow::observeText(const std::string& name, std::function<void(NSMainWindow&)> handler) {
    QPointer<NSMainWindow> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(name, ObserverQueue::posting, [self, handler](const Notification&) {
        // Posted on the main thread as a rule; a post from elsewhere is handed over.
        if (platform::MainQueue::isMainThread()) {
            if (self) handler(*self);
            return;
        }
        platform::MainQueue::async([self, handler] {
            if (self) handler(*self);
        });
    }));
}

QWidget* NSMainWindow::makeContent(const std::string& typeName) const {
    QWidget* view = platform::ViewRegistry::shared().make(typeName);
    if (!view) {
        platform::log(platform::LogLevel::warning, "main window", "no screen is registered as " + typeName);
    }
    return view;
}

QWidget* NSMainWindow::homeViewController() {
    if (!homeViewController_) {
        homeViewController_ = makeContent(homeViewControllerType);
    }
    return homeViewController_;
}

void NSMainWindow::setContentView(QWidget* view) {
    if (!view || view == childContentView_) {
        return;
    }
    if (!backgroundView_) {
        backgroundView_ = new PopoverWindowBackgroundView(rect(), wConfig, this);
        backgroundView_->show();
    }
    if (QWidget* previous = childContentView_) {
        previous->hide();
        previous->setParent(nullptr);
        // The home screen is kept for the next time; every other screen is made anew.
        if (previous != homeViewController_) {
            previous->deleteLater();
        }
    }
    childContentView_ = view;
    view->setParent(backgroundView_);
    layoutContent();
    view->show();
}

void NSMainWindow::layoutContent() {
    if (!backgroundView_) {
        return;
    }
    backgroundView_->setGeometry(rect());
    if (!childContentView_) {
        return;
    }
    // Pinned inside the body: the insets, the border (when it has a colour) and the arrow's
    // height on the arrow's side.
    const qreal border = wConfig->borderColor() ? wConfig->borderWidth() : 0;
    const QMarginsF insets = wConfig->contentEdgeInsets();
    const qreal arrow = wConfig->arrowHeight();
    const bool arrowOnTop = backgroundView_->arrowEdge() == PopoverWindowBackgroundView::ArrowEdge::top;
    const qreal top = insets.top() + border + (arrowOnTop ? arrow : 0);
    const qreal bottom = insets.bottom() + border + (arrowOnTop ? 0 : arrow);
    const QRectF frame(insets.left() + border, top, width() - insets.left() - insets.right() - 2 * border,
                       height() - top - bottom);
    childContentView_->setGeometry(frame.toRect());
    // The screen keeps inside the body's rounded corners.
    childContentView_->setMask(roundedRegion(QRectF(QPointF(0, 0), frame.size()), wConfig->cornerRadius()));
    updateShape();
}

void NSMainWindow::updateShape() {
    // Without a compositor the see-through parts would show black: the window is cut to the
    // panel's outline instead.
    if (platform::hasCompositor() || !backgroundView_) {
        clearMask();
        return;
    }
    QPainterPath outline = backgroundView_->bodyPath().united(backgroundView_->arrowPath());
    if (backgroundView_->arrowEdge() == PopoverWindowBackgroundView::ArrowEdge::top) {
        outline = QTransform(1, 0, 0, -1, 0, height()).map(outline);
    }
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void NSMainWindow::resizeEvent(QResizeEvent* event) {
    BaseWindow::resizeEvent(event);
    layoutContent();
}

void NSMainWindow::showEvent(QShowEvent* event) {
    BaseWindow::showEvent(event);
    updateShape();
}

void NSMainWindow::applyPlacement(const MainWindowPlacement& placement, const platform::FlippedSpace& space) {
    setGeometry(space.convert(placement.frame).toRect());
    if (backgroundView_) {
        backgroundView_->setArrow(placement.arrowEdge, placement.arrowTipX);
    }
    arrowXLocation = placement.arrowTipX;
    layoutContent();
}

// ---------------------------------------------------------------------------------------------
// Content switches

void NSMainWindow::showHome() {
    if (!UserManager::shared().isLoggedIn()) {
        post(NotificationName::signinViewController);
        return;
    }
    post(NotificationName::changeArrowWidth, QColor(Qt::white));
    setContentView(homeViewController());
    resize(contentWidth, contentHeight);
    if (isVisible()) {
        WindowManager::shared().positionMainWindow();
    }
}

void NSMainWindow::showSignin() {
    QWidget* signin = makeContent(signinViewControllerType);
    if (!signin) {
        return;
    }
    // The previous sign-in screen goes with the content switch (or now, when it is not shown).
    if (loginViewController_ && loginViewController_ != childContentView_) {
        loginViewController_->deleteLater();
    }
    loginViewController_ = signin;
    setContentView(signin);
}

void NSMainWindow::showStoryboardContent(const std::string& typeName) {
    post(NotificationName::changeArrowWidth, lightSalmon);
    setContentView(makeContent(typeName));
}

// ---------------------------------------------------------------------------------------------
// Account

void NSMainWindow::handleAuthenticationTokenError() { post(NotificationName::logOut); }

void NSMainWindow::handleLoginSuccess() {
    auto& services = ShellServices::shared();
    if (!userDefaultsBool(Defaults::didFinishedOnboarding.key, Defaults::didFinishedOnboarding.defaultValue) &&
        !services.missing().empty()) {
        WindowManager::shared().showOnboardingWindow({});
        return;
    }
    ShellServices::call(services.setShortcutEnabled, ShortcutName::startStopRecording, true);
    post(NotificationName::homeViewController);
}

void NSMainWindow::handleLogout() {
    auto& services = ShellServices::shared();
    // 1. The back end forgets this device's push token (its answer is not waited for).
    ShellServices::call(services.updatePushToken,
                        userDefaultsString(Defaults::fcmToken.key, Defaults::fcmToken.defaultValue), std::string());
    // 2. The stored user record goes (after any save still queued), 3. then nobody is signed in,
    // which removes the keychain items; they are gone before anything asks who is signed in.
    auto& users = UserManager::shared();
    users.waitForPendingWrites();
    platform::UserDefaults::standard().remove(UserManager::userDetailsKey);
    users.setCurrentUser(std::nullopt);
    users.waitForPendingWrites();
    // 4. The stored video records, but those of stored recordings: the recordings, their
    // chunks and their video records stay for the next start, which resumes their uploads.
    CoreDataManager::shared().deleteS3VideosWithoutRecording();
    // 5. The signed-in user's windows close.
    auto& windows = WindowManager::shared();
    windows.closeWindow(WindowRole::preview);
    windows.closeWindow(WindowRole::videoFlows);
    // 6. Sign-in, 7. no hot keys. A recording being recorded goes on after a sign-out (see the
    // recording manager): its keys stay until it ends, so that start/stop still stops it; its
    // clean-up then switches them all off.
    post(NotificationName::signinViewController);
    const auto recording = RecordingManager::shared();
    if (recording && recording->isRecordingInProgress()) return;
    ShellServices::call(services.setShortcutEnabled, ShortcutName::startStopRecording, false);
    ShellServices::call(services.disableShortcuts);
}

} // namespace ov
