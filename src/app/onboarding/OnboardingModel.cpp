/*
 * Drives the onboarding screens as a small state machine whose state is the current page offset
 * and the button text. The constructor builds six pages in a fixed order, with the permission
 * pages worded by what is granted at that moment. A button press goes through handlePageAction,
 * which finishes, opens the system preferences, asks for access or moves on, depending on the
 * offset first and the text second. Later permission checks change the button text or the offset,
 * not the page texts, and onPageChange reports the result.
 */
#include "app/onboarding/OnboardingModel.h"

namespace ov {

namespace {

// Picks one of two wordings once, when the page is built. A granted page gets a single space as
// its description.
OnboardingPage permissionPage(PrivacyPermission permission, bool granted, OnboardingPage::ViewType type,
                              std::string heading, std::string image, std::string grantedTitle,
                              std::string missingTitle, std::string missingDescription) {
    return OnboardingPage{permission,
                          type,
                          std::move(heading),
                          std::move(image),
                          granted ? std::move(grantedTitle) : std::move(missingTitle),
                          granted ? " " : std::move(missingDescription)};
}

} // namespace

OnboardingModel::OnboardingModel(IsGranted isGranted) : isGranted_(std::move(isGranted)) {
    using Type = OnboardingPage::ViewType;
    // Reads the member because the parameter has already been moved from. An empty callback counts
    // as not granted.
    const auto granted = [this](PrivacyPermission permission) { return isGranted_ && isGranted_(permission); };
    pages_.push_back({std::nullopt,
                      Type::standard,
                      {},
                      "onboarding_screen_1",
                      "You can choose to combine the three options or enable them individually:  Screen Recording, "
                      "Webcam, and Mic.",
                      "Tap the Webcam icon for a video preview or tap the Microphone icon for a visual depiction of "
                      "audio waveforms"});
    pages_.push_back(permissionPage(
        PrivacyPermission::camera, granted(PrivacyPermission::camera), Type::type1, "Camera Permission",
        "onboarding_screen_2", "Successfully granted camera permissions!", "Allow Orbel Video to access your Camera.",
        "You may require to relaunch Orbel Video after granting permission."));
    pages_.push_back(permissionPage(PrivacyPermission::microphone, granted(PrivacyPermission::microphone), Type::type1,
                                    "Microphone Permission", "onboarding_screen_2",
                                    "Successfully granted microphone permissions!",
                                    "Allow Orbel Video to access your Microphone.",
                                    "You may be required to relaunch Orbel Video after granting permission."));
    pages_.push_back(
        permissionPage(PrivacyPermission::screencapture, granted(PrivacyPermission::screencapture), Type::standard, {},
                       "onboarding_screen_4", "Successfully enabled screen recording permissions!",
                       "Allow Orbel Video to access your screen for recording by clicking on Open System Preferences.",
                       "You may be required to relaunch Orbel Video after granting permission."));
    pages_.push_back(permissionPage(
        PrivacyPermission::accessibility, granted(PrivacyPermission::accessibility), Type::standard, {},
        "onboarding_screen_5", "Successfully enabled accessibility permissions!",
        "Allow Orbel Video to enable accessibility for mouse click emphasis, window selection, and more.",
        "You may be required to relaunch Orbel Video after granting permission."));
    pages_.push_back({std::nullopt,
                      Type::type2,
                      {},
                      "orbel-video-logo",
                      "All set.",
                      "Now, it\u2019s time to kickstart with recording!"});
}

// Only the first entry of the list matters: {microphone, camera} finds page 2, sets the offset to
// 1, and advance() then steps to 2. An empty list finds the introduction at page 0, since the
// search stops before the closing page, which has no permission either.
void OnboardingModel::showFirstMissingPage(const std::vector<PrivacyPermission>& permissions) {
    int target = -1;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const auto& permission = pages_[i].permission;
        if (permissions.empty() ? !permission.has_value() : permission == permissions.front()) {
            target = static_cast<int>(i);
            break;
        }
    }
    // A permission without a page leaves the offset and the button as they were.
    if (target < 0) {
        return;
    }
    // While the button asks for access the offset stays, so the call below checks the permission
    // of the page already showing.
    if (buttonText_ != requestAccess) {
        currentOffset_ = target - 1;
    }
    handlePageAction();
}

void OnboardingModel::handlePageAction() {
    // Tested before the button text, so the last page finishes whatever the button says. The cast
    // keeps the comparison signed: an offset of -1, set when page 0 is the target, would otherwise
    // compare as a huge number and finish at once.
    if (currentOffset_ >= static_cast<int>(pages_.size()) - 1) {
        if (onFinish) onFinish();
        return;
    }
    if (buttonText_ == openSystemPreferences) {
        if (currentOffset_ >= 0 && currentPage().permission && onOpenSystemPreferences) {
            onOpenSystemPreferences(*currentPage().permission);
        }
        // The page stays; recheckCurrentPermission() turns the button to next once the permission
        // is granted.
        return;
    }
    if (buttonText_ == requestAccess) {
        requestPermission();
        return;
    }
    advance();
}

// Needs an offset below the last page, which handlePageAction checks first, because currentPage()
// is read right after the increment.
void OnboardingModel::advance() {
    ++currentOffset_;
    if (const auto permission = currentPage().permission) {
        const bool granted = isGranted_ && isGranted_(*permission);
        switch (*permission) {
        // When granted, the text stays as it came in; handlePageAction has already returned for
        // the two permission texts.
        case PrivacyPermission::camera:
        case PrivacyPermission::microphone:
            // A device that does not open needs the user: there is nothing to ask the system.
            if (!granted) buttonText_ = openSystemPreferences;
            break;
        case PrivacyPermission::screencapture:
        case PrivacyPermission::accessibility:
            buttonText_ = granted ? next : requestAccess;
            break;
        }
    } else {
        buttonText_ = next;
    }
    // Must follow the branches above, which have just set next for the closing page.
    if (currentOffset_ == static_cast<int>(pages_.size()) - 1) {
        buttonText_ = startRecording;
    }
    showCurrentPage();
}

void OnboardingModel::requestPermission() {
    if (currentOffset_ < 0 || !currentPage().permission) {
        return;
    }
    // Asking again is checking again: granted goes on (the button keeps its text, so the next
    // press asks for the next page's permission), else the user has to act.
    if (isGranted_ && isGranted_(*currentPage().permission)) {
        ++currentOffset_;
        showCurrentPage();
        return;
    }
    // Stays on the page, so the following press opens the system preferences for this same
    // permission.
    buttonText_ = openSystemPreferences;
    if (onPageChange) onPageChange();
}

void OnboardingModel::showCurrentPage() {
    if (onPageChange) onPageChange();
}

// Moves only the button on, not the page; a page without a permission, or one still not granted,
// is left alone.
void OnboardingModel::recheckCurrentPermission() {
    if (currentOffset_ < 0 || currentOffset_ >= static_cast<int>(pages_.size())) {
        return;
    }
    const auto permission = currentPage().permission;
    if (permission && isGranted_ && isGranted_(*permission)) {
        buttonText_ = next;
        if (onPageChange) onPageChange();
    }
}

} // namespace ov
