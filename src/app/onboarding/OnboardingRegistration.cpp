/*
 * Connects the window manager's onboarding role to a factory that builds the window, hooks the
 * model's callbacks up to application services and only then turns to the requested page. The
 * callbacks capture nothing, so they reach everything through static or shared access.
 */
#include "app/onboarding/OnboardingRegistration.h"

#include "app/AppDelegate.h"
#include "app/PermissionManager.h"
#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "app/onboarding/OnboardingView.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"

#include <any>

namespace ov {

void registerOnboardingWindow() {
    WindowManager::shared().registerWindow(WindowRole::onboarding, [](const std::any& arguments) -> QWidget* {
        auto* window =
            new OnboardingWindow([](PrivacyPermission permission) { return PermissionManager::isGranted(permission); });
        auto& model = window->onboardingView()->model();
        model.onOpenSystemPreferences = [](PrivacyPermission permission) {
            PermissionManager::openSystemPreferences(permission);
        };
        model.onFinish = [] {
            setDidFinishedOnboarding(true);
            ShellServices::call(ShellServices::shared().setShortcutEnabled, ShortcutName::startStopRecording, true);
            AppDelegate::postShowMainWindow();
            post(NotificationName::homeViewController);
            WindowManager::shared().closeWindow(WindowRole::onboarding);
        };
        // The pointer form of any_cast gives null instead of throwing when the argument is absent
        // or of another type; an empty list then stands in.
        const auto* permissions = std::any_cast<std::vector<PrivacyPermission>>(&arguments);
        window->onboardingView()->showFirstMissingPage(permissions ? *permissions : std::vector<PrivacyPermission>{});
        return window;
    });
}

} // namespace ov
