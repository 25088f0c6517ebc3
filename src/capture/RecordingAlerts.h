#pragma once

#include "capture/RecordingUiHooks.h"

#include <string>

namespace ov::RecordingAlerts {

// The alerts of the recording road, with their texts, buttons and styles. `localCopy` is where
// the joined copy of the recording is (or will be); the product's web application is named at
// the end of the two upload alerts.

// Free space of 1 GiB or less: "Yes" (1000) goes on, "Cancel" (1001) gives up.
RecordingAlert storage();
// Stopped while offline: "Wait" (1000), "Cancel Upload" (1001), "Open Folder" (1002).
RecordingAlert offline(const std::string& localCopy);
// Stopped after the upload had failed for good: "Ok" (1000), "Open Folder" (1001).
RecordingAlert uploadFailed(const std::string& localCopy);
// "Cancel Recording": "Yes" (1000) throws the recording away, "Cancel" (1001) goes on.
RecordingAlert cancel();
// A recording that could not go on: the error's description, ". ", its reason, then `more`.
RecordingAlert recordingError(const std::string& description, const std::string& reason, const std::string& more = {});

} // namespace ov::RecordingAlerts
