// Every alert that sends the user to the web application names it, also on a machine with no
// settings file (the test's private folders have none).
#include "app/signin/SettingsMenu.h"
#include "backend/SharableLinkBuilder.h"
#include "capture/RecordingAlerts.h"
#include "library/HomeScreenModel.h"
#include "platform/ui/Alert.h"
#include "platform/ui/View.h"
#include "recording_ui/RecordingOptionsView.h"
#include "support/TestSupport.h"
#include "upload/UploadProgressView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ov::test {
namespace {

// Each alert must contain this sentence, closing space included; what comes after it is taken as
// the address.
constexpr const char* lastLine = "You can upload the video through our web application - ";

TEST(AlertTextsTest, EveryAlertNamesTheWebApplicationWithoutASettingsFile) {
    // The built-in address is under test, so a variable set in the environment would make the
    // checks below fail for a misleading reason.
    ASSERT_EQ(std::getenv("OV_WEB_APP_HOST"), nullptr);
    // The base carries the scheme, the host name does not.
    EXPECT_EQ(ProductURLBuilder::webAppBase(), "https://app.orbelvideo.com");
    EXPECT_EQ(ProductURLBuilder::webAppHostName(), "app.orbelvideo.com");

    // The texts of the alerts the widgets run ("Wait" / "Retry" answered).
    auto shown = std::make_shared<std::string>();
    // The hook and textOf share one string: the hook writes the alert's text while the alert is
    // run, and textOf returns it right after. The first button is answered at once, so nothing
    // waits for a click.
    const auto capture = [shown](platform::Alert& alert) {
        *shown = alert.informativeText.toStdString();
        return platform::Alert::firstButtonReturn;
    };
    RecordingOptionsServices services;
    services.runAlert = capture;
    // The panel is given a running upload and a recording with a known place, the situation its
    // alert is about.
    services.isUploading = [] { return true; };
    services.currentRecording = [] {
        RecordingOptionsServices::CurrentRecording current;
        current.place = "/home/u/Videos/a.mp4";
        return std::optional(current);
    };
    std::unique_ptr<RecordingOptionsView> panel(platform::makeView<RecordingOptionsView>(services));
    std::unique_ptr<UploadProgressView> strip(platform::makeView<UploadProgressView>());
    strip->hooks.runAlert = capture;
    const auto textOf = [shown](const std::function<void()>& show) {
        show();
        return *shown;
    };

    const struct {
        const char* alert;
        std::string text;
    } alerts[] = {
        {"offline at the stop", RecordingAlerts::offline("/home/u/Videos/a.mp4").informativeText},
        {"upload failed at the stop", RecordingAlerts::uploadFailed("/home/u/Videos/a.mp4").informativeText},
        {"start while uploading", textOf([&] { panel->showUploadInProgressAlert(); })},
        {"retry offer", textOf([&] { strip->showRetryAlert(); })},
        {"sign-out while uploading",
         SignOutWhileUploading::informativeText("/home/u/Videos", ProductURLBuilder::webAppHostName())},
    };
    for (const auto& a : alerts) {
        const auto at = a.text.rfind(lastLine);
        ASSERT_NE(at, std::string::npos) << a.alert << ": " << a.text;
        const std::string named = a.text.substr(at + std::string(lastLine).size());
        EXPECT_NE(named.find("app.orbelvideo.com"), std::string::npos) << a.alert << ": " << a.text;
    }
    // The settings menu's pages start from the same address.
    EXPECT_EQ(SettingsMenu::contactURL().rfind("https://app.orbelvideo.com/", 0), 0u);
}

TEST(AlertTextsTest, TheSettingNamesTheWebApplicationEverywhere) {
    setenv("OV_WEB_APP_HOST", "https://web.example.com", 1);
    EXPECT_EQ(ProductURLBuilder::webAppHostName(), "web.example.com");
    EXPECT_NE(
        RecordingAlerts::offline("/a.mp4").informativeText.find(std::string(lastLine) + "https://web.example.com"),
        std::string::npos);
    EXPECT_EQ(SettingsMenu::contactURL().rfind("https://web.example.com/", 0), 0u);
    // The test above requires the variable to be unset. The checks here are EXPECTs, which carry
    // on after a failure, so this line is reached even then.
    unsetenv("OV_WEB_APP_HOST");
}

} // namespace
} // namespace ov::test
