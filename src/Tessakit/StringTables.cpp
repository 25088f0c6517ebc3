// The application's string tables: English texts by key.
#include "Tessakit/Localized.h"

namespace ov::Tessakit {

namespace {
// The table is JSON text, so the last entry takes no comma and a quote inside a text needs a
// backslash. The raw string ends only at the closing mark with "json" in it, which no text may
// contain. "%1" in the delete title is a place marker of the kind QString::arg fills, so a
// reworded title must keep it.
constexpr std::string_view kOVLocalizable = R"json({
  "ov.mobile.common.ok": "OK",
  "ov.mobile.common.cancel": "Cancel",
  "ov.mobile.common.delete": "Delete",
  "ov.mobile.common.discard": "Discard",
  "ov.mobile.common.dismiss": "Dismiss",
  "ov.mobile.common.search": "Search",
  "ov.mobile.common.upload.preparingFile": "Preparing file…",
  "ov.mobile.commin.preparingMedia": "Preparing media…",
  "ov.mobile.error.dataError": "The data could not be read.",
  "ov.mobile.error.somethingWentWrong": "Something went wrong. Please try again.",
  "ov.mobile.camera.recording.discardVideo.title": "Discard video?",
  "ov.mobile.camera.recording.discardVideo.message": "This recording will be deleted and cannot be recovered.",
  "ov.mobile.video.upload.status.processing": "Processing",
  "ov.mobile.videoLibrary.allVideos": "All Videos",
  "ov.mobile.videoLibrary.title": "Video Library",
  "Virtual bacgrounds": "Virtual Backgrounds",
  "ov.mobile.videoTemplates.audioPicker.noMusic": "No Music",
  "ov.mobile.videoTemplates.audioPicker.selectAudio": "Select Audio",
  "ov.mobile.videoTemplates.bgmCrossFade.title": "Background Music Cross-fade",
  "ov.mobile.videoTemplates.delete.title": "Are you sure you want to delete this %1?",
  "ov.mobile.videoTemplates.errorDownloadingImage": "The image could not be downloaded.",
  "ov.mobile.videoTemplates.errorUploadingImage": "The image could not be uploaded.",
  "ov.mobile.videoTemplates.list.infoText": "Pick a video flow to record step by step.",
  "ov.mobile.videoTemplates.list.title": "Video Flows",
  "ov.mobile.videoTemplates.merge.cancel.buttonTitle": "Cancel Merge",
  "ov.mobile.videoTemplates.merge.cancel.title": "Cancel merging the video?",
  "ov.mobile.videoTemplates.merge.processingText": "Merging your video…"
})json";
} // namespace

// Hands out the JSON unparsed. The view points into a string literal, so it stays valid for the
// whole run and nobody frees it.
std::string_view stringTableSource(std::string_view tableName) {
    if (tableName == applicationTableName) {
        return kOVLocalizable;
    }
    // Any other name gives a view of size 0 whose data pointer is null, so test for empty before
    // using the pointer.
    return {};
}

} // namespace ov::Tessakit
