/*
 * Builds the texts, buttons and styles of the recording alerts as plain values; showing them and
 * acting on the answer is left to the caller. The answer tells only a button's position, so the
 * order of each buttons list is part of the contract with the code that reads it.
 */
#include "capture/RecordingAlerts.h"

#include "Tessakit/Localized.h"
#include "backend/SharableLinkBuilder.h"

namespace ov::RecordingAlerts {

using Tessakit::localized;

namespace {

// The trailing space in the text is what parts it from the address joined on after it.
std::string webApplicationLine() {
    return localized("You can upload the video through our web application - ") + ProductURLBuilder::webAppBase();
}

} // namespace

RecordingAlert storage() {
    RecordingAlert alert;
    alert.messageText = localized("Insufficient Storage Space");
    alert.informativeText = localized(
        "Your storage is almost full. Recording could be interrupted due to less space. Do you wish to continue?");
    // Cancel stands second, the answer RecordingManager::runAlert falls back to when no alert hook
    // is set.
    alert.buttons = {localized("Yes"), localized("Cancel")};
    alert.style = RecordingAlert::Style::warning;
    alert.raised = true;
    return alert;
}

RecordingAlert offline(const std::string& localCopy) {
    RecordingAlert alert;
    alert.messageText = localized("Network Connection appears to be disconnected. Video cannot be saved");
    alert.informativeText = localized("Turn on the internet connection or You can find the recording at ") + localCopy +
                            ". \n" + webApplicationLine();
    // Open Folder is third here but second in uploadFailed, so an answer code means nothing
    // without its alert.
    alert.buttons = {localized("Wait"), localized("Cancel Upload"), localized("Open Folder")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = true;
    return alert;
}

RecordingAlert uploadFailed(const std::string& localCopy) {
    RecordingAlert alert;
    alert.messageText = localized("Video Upload Failed");
    alert.informativeText = localized("You can find the recording at ") + localCopy + ". \n" + webApplicationLine();
    alert.buttons = {localized("Ok"), localized("Open Folder")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = true;
    return alert;
}

RecordingAlert cancel() {
    RecordingAlert alert;
    alert.messageText = localized("Do you want to cancel your recording?");
    alert.informativeText = localized("You cannot undo this operation. Your recording will be lost forever");
    // RecordingManager::cancelRecording discards the recording on the first button alone; any
    // other answer keeps it.
    alert.buttons = {localized("Yes"), localized("Cancel")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = true;
    return alert;
}

RecordingAlert recordingError(const std::string& description, const std::string& reason, const std::string& more) {
    RecordingAlert alert;
    alert.messageText = localized("Unable to proceed with your recording");
    // No separator goes before more, so a caller brings its own, as keptText does with two line
    // breaks; an empty reason leaves the description followed by a full stop and a space.
    alert.informativeText = description + ". " + reason + more;
    alert.buttons = {localized("Ok")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = false;
    return alert;
}

} // namespace ov::RecordingAlerts
