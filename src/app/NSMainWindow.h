#pragma once

#include "app/BaseWindow.h"
#include "app/MainWindowPlacement.h"
#include "foundation/WindowSizes.h"
#include "foundation/controls/PopoverConfiguration.h"
#include "foundation/controls/PopoverWindowBackgroundView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Geometry.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The main window: a borderless panel hanging under the status item with an arrow pointing at
// it, 420 by 520 points, above ordinary windows (level 103), on every workspace, without a
// taskbar entry, always in the light appearance. Its content is one screen at a time, made by
// type name through the view registry (`platform::ViewRegistry`), which `main` fills:
//
//   "HomeViewController"               signed in (made once and kept)
//   "SigninViewController"             nobody signed in (made anew each time)
//   "NotificationsListViewController"  on request (made anew each time)
//   "AdvancedSettingsController"       on request (made anew each time)
//
// It switches on the notifications of the same names ("AdvancedSettingsView" for the last),
// and carries the sign-in and sign-out reactions: "Login Success" (onboarding when permissions
// are missing, else the start/stop hot key and home), "kAuthenticationTokenError" (posts
// "Log out") and "Log out" (the clean-up, then sign-in). These observers run on the posting
// thread, which must be the main thread; a post from elsewhere is handed to the main thread.
class NSMainWindow final : public BaseWindow {
    Q_OBJECT
public:
    static constexpr int windowLevel = 103;
    static constexpr int contentWidth = mainWindowSize.width;
    static constexpr int contentHeight = mainWindowSize.height;

    static inline const std::string homeViewControllerType = "HomeViewController";
    static inline const std::string signinViewControllerType = "SigninViewController";
    static inline const std::string notificationsListViewControllerType = "NotificationsListViewController";
    static inline const std::string advancedSettingsControllerType = "AdvancedSettingsController";

    NSMainWindow();
    ~NSMainWindow() override;

    // The horizontal position of the arrow (kept; the placement decides where the arrow goes).
    std::optional<double> arrowXLocation;
    // Geometry and colours of the panel.
    const std::shared_ptr<const PopoverConfiguration> wConfig;

    // The current screen, inside the panel; setting it wraps it (nothing when it is null or the
    // current one already). The home screen is kept when another one replaces it; the others go.
    QWidget* contentView() const { return childContentView_; }
    void setContentView(QWidget* view);
    PopoverWindowBackgroundView* backgroundView() const { return backgroundView_; }
    // The home screen, made on first use.
    QWidget* homeViewController();
    QWidget* loginViewController() const { return loginViewController_; }

    // Moves the window to a placement (y up in `space`) and points the arrow as it says.
    void applyPlacement(const MainWindowPlacement& placement, const platform::FlippedSpace& space);

    // --- Content switches and account reactions (also run by their notifications)
    void showHome();
    void showSignin();
    void showStoryboardContent(const std::string& typeName);
    void handleAuthenticationTokenError();
    void handleLoginSuccess();
    // The clean-up of sign-out, in order: the push token withdrawn at the back end, the stored
    // user record and the keychain items removed, nobody signed in, the stored video records
    // deleted (but those of recordings whose upload the next start resumes), the preview and
    // video-flows windows closed, sign-in shown, the hot keys off (but those of a recording in
    // progress, which goes on until the user stops it).
    void handleLogout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A new screen of a registered type, or null (logged) when none is registered.
    QWidget* makeContent(const std::string& typeName) const;
    void layoutContent();
    void updateShape();
    // The window reacts to the name whatever its object is.
    template <typename T> void observe(const platform::TypedName<T>& name, std::function<void(NSMainWindow&)> handler) {
        observeText(name.text(), std::move(handler));
    }
    void observeText(const std::string& name, std::function<void(NSMainWindow&)> handler);

    PopoverWindowBackgroundView* backgroundView_ = nullptr;
    QPointer<QWidget> childContentView_;
    QPointer<QWidget> homeViewController_;
    QPointer<QWidget> loginViewController_;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
