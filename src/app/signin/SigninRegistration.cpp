/*
 * Connects the sign-in screens and the settings menu to the application's windows and pending
 * browser sign-in, and registers how the sign-in and About screens are made. It must run before a
 * model or menu is built with the default hooks, because each takes its own copy.
 */
#include "app/signin/SigninRegistration.h"

#include "app/BrowserSignIn.h"
#include "app/NSMainWindow.h"
#include "app/WindowManager.h"
#include "app/signin/SettingsMenu.h"
#include "app/signin/SigninModel.h"
#include "app/signin/SigninScreens.h"
#include "platform/ui/ViewRegistry.h"

namespace ov {

void registerSigninScreens() {
    auto& signin = SigninHooks::shared();
    signin.beginBrowserSignIn = [] { return BrowserSignIn::shared().begin(); };
    // The current screen is ignored, since the new one becomes the main window's whole content.
    signin.replaceContent = [](QWidget*, QWidget* screen) {
        WindowManager::shared().mainWindow().setContentView(screen);
    };

    auto& settings = SettingsMenu::Hooks::shared();
    settings.showPreferences = [] { WindowManager::shared().showPreferenceWindow(); };
    settings.showAbout = [] { WindowManager::shared().showAboutWindow(); };
    settings.showOnboarding = [] { WindowManager::shared().showOnboardingWindow({}); };
    settings.hideMainWindow = [] { WindowManager::shared().hideMainWindow(); };

    platform::ViewRegistry::shared().registerFactory(NSMainWindow::signinViewControllerType,
                                                     [] { return new SigninViewController; });
    WindowManager::shared().registerWindow(WindowRole::about, [](const std::any&) { return makeAboutWindow(); });
}

} // namespace ov
