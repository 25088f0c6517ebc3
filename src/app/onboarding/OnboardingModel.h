#pragma once

#include "app/PrivacyPermission.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// One page of the walkthrough.
struct OnboardingPage {
    enum class ViewType { standard, type1, type2 }; // image + texts; with a heading; the end page
    std::optional<PrivacyPermission> permission;
    ViewType viewType = ViewType::standard;
    std::string heading; // type1 only
    std::string image;   // a named image
    std::string title;
    std::string description;
};

// The onboarding walkthrough without a window: the pages (their texts fixed when it is made,
// from what is granted then), the current page and the page button, whose text is the state:
// "Next" goes on, "Request Access" checks the page's permission, "Open System Preferences"
// tells the user what to do (returning to the application checks again), "Start Recording" on
// the last page finishes. Main thread.
class OnboardingModel final {
public:
    static constexpr const char* next = "Next";
    static constexpr const char* requestAccess = "Request Access";
    static constexpr const char* openSystemPreferences = "Open System Preferences";
    static constexpr const char* startRecording = "Start Recording";

    using IsGranted = std::function<bool(PrivacyPermission)>;
    explicit OnboardingModel(IsGranted isGranted);

    const std::vector<OnboardingPage>& pages() const { return pages_; }
    int currentOffset() const { return currentOffset_; }
    const std::string& buttonText() const { return buttonText_; }

    // Turns to the page of the first permission in the list (an empty list: the introduction).
    void showFirstMissingPage(const std::vector<PrivacyPermission>& permissions);
    // The page button was pressed.
    void handlePageAction();
    // The application became active again: a page whose permission is now granted reads "Next".
    void recheckCurrentPermission();

    // What the window does: show the current page (and the indicator); show where the user
    // grants the permission; finish (the last page's button).
    std::function<void()> onPageChange;
    std::function<void(PrivacyPermission)> onOpenSystemPreferences;
    std::function<void()> onFinish;

private:
    void requestPermission();
    void advance();
    void showCurrentPage();
    const OnboardingPage& currentPage() const { return pages_[static_cast<std::size_t>(currentOffset_)]; }

    IsGranted isGranted_;
    std::vector<OnboardingPage> pages_;
    int currentOffset_ = 0;
    std::string buttonText_ = next;
};

} // namespace ov
