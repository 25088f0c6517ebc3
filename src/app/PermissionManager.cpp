/*
 * Answers whether each privacy permission is granted by passing it to one replaceable checker
 * function, and turns permissions into settings names and display text. The header's `check` and
 * `isGranted` go through `checker()`, so a replaced checker also changes `missingPermissions` and
 * the advice that `openSystemPreferences` hands on. The checker and the presenter are
 * function-local statics returned by reference: assigning to the result changes them for the whole
 * process.
 */
#include "app/PermissionManager.h"

#include "platform/system/Permissions.h"

namespace ov {

namespace {

PermissionManager::Check fromPlatform(const platform::Permissions::Check& check) {
    return {check.granted, check.advice};
}

} // namespace

PermissionManager::Checker& PermissionManager::checker() {
    static Checker current = [](PrivacyPermission permission) {
        switch (permission) {
        case PrivacyPermission::camera:
            return fromPlatform(platform::Permissions::camera());
        case PrivacyPermission::microphone:
            return fromPlatform(platform::Permissions::microphone());
        case PrivacyPermission::screencapture:
            return fromPlatform(platform::Permissions::screenCapture());
        case PrivacyPermission::accessibility:
            return fromPlatform(platform::Permissions::globalInput());
        }
        // Reached only by a value outside the enumerators; the default Check is not granted, so
        // such a value counts as missing.
        return Check{};
    };
    return current;
}

const std::vector<PrivacyPermission>& PermissionManager::allCases() {
    // `missingPermissions` and `fromRawValue` both walk this list, so a new enumerator left out
    // here is never reported missing and never parsed.
    static const std::vector<PrivacyPermission> cases = {PrivacyPermission::camera, PrivacyPermission::microphone,
                                                         PrivacyPermission::screencapture,
                                                         PrivacyPermission::accessibility};
    return cases;
}

std::vector<PrivacyPermission> PermissionManager::missingPermissions() {
    std::vector<PrivacyPermission> missing;
    for (const auto permission : allCases()) {
        if (!isGranted(permission)) missing.push_back(permission);
    }
    return missing;
}

std::string PermissionManager::rawValue(PrivacyPermission permission) {
    switch (permission) {
    case PrivacyPermission::camera:
        return "?Privacy_Camera";
    case PrivacyPermission::microphone:
        return "?Privacy_Microphone";
    case PrivacyPermission::screencapture:
        return "?Privacy_ScreenCapture";
    case PrivacyPermission::accessibility:
        return "?Privacy_Accessibility";
    }
    return {};
}

std::optional<PrivacyPermission> PermissionManager::fromRawValue(const std::string& text) {
    // Inverts `rawValue` by trying each case, so the match is exact: "?Privacy_Camera" gives
    // camera, while "Privacy_Camera" without the question mark gives nullopt.
    for (const auto permission : allCases()) {
        if (rawValue(permission) == text) return permission;
    }
    return std::nullopt;
}

std::string PermissionManager::displayText(PrivacyPermission permission) {
    switch (permission) {
    case PrivacyPermission::camera:
        return "Camera";
    case PrivacyPermission::microphone:
        return "Microphone";
    case PrivacyPermission::screencapture:
        return "Screen Recording";
    case PrivacyPermission::accessibility:
        return "Accessibilty";
    }
    return {};
}

std::function<void(PrivacyPermission, const std::string&)>& PermissionManager::settingsPresenter() {
    static std::function<void(PrivacyPermission, const std::string&)> presenter;
    return presenter;
}

void PermissionManager::openSystemPreferences(PrivacyPermission permission) {
    // The check runs only when a presenter is set, and runs afresh, so the advice describes the
    // present state.
    if (auto& presenter = settingsPresenter()) {
        presenter(permission, check(permission).advice);
    }
}

} // namespace ov
