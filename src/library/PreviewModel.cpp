/*
 * Holds what the page knows about one video: the arguments it was opened with and, after
 * previewLoaded, the back end's record. The playback address starts as the argument's and may be
 * replaced by the record's. Links come from the record and are empty before it arrives, while the
 * browser page and the deletable file come from the arguments.
 */
#include "library/PreviewModel.h"

#include "backend/SharableLinkBuilder.h"
#include "foundation/OVFileManager.h"

#include <QUrl>

#include <limits>

namespace ov {

std::string PreviewModel::previewLoaded(const VideoPreview& preview) {
    video_ = preview;
    if (arguments_.fromLibrary && preview.url && !preview.url->empty()) playbackURL_ = *preview.url;
    return playbackURL_;
}

std::optional<std::uint32_t> PreviewModel::pageToAssign() const {
    // Both bounds are tested before the cast, so -1 or 4294967296 gives nothing instead of
    // wrapping to some other page's id.
    if (!arguments_.pageID || *arguments_.pageID < 0 ||
        *arguments_.pageID > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*arguments_.pageID);
}

std::optional<std::string> PreviewModel::pageLink() const {
    if (!video_) return std::nullopt;
    if (video_->pageDetails) {
        if (auto link = video_->pageDetails->pageURL(video_->deliveryToken)) return link;
    }
    // A video without a landing page is shared by its own link, the one copied when its
    // recording stopped.
    if (video_->shareURL && !video_->shareURL->empty()) return video_->shareURL;
    return std::nullopt;
}

std::optional<std::string> PreviewModel::browserPage(const std::optional<User>& user) const {
    const bool afterRecording = !arguments_.fromLibrary && !arguments_.fromVideoFlow;
    const auto page = ProductURLBuilder::productVideoURL(arguments_.assetID, user, afterRecording);
    if (const auto* address = page.value()) return *address;
    return std::nullopt;
}

std::optional<std::filesystem::path> PreviewModel::localCopyToDelete(const std::string& videoURL,
                                                                     const std::filesystem::path& moviesFolder) {
    namespace fs = std::filesystem;
    const QUrl url(QString::fromStdString(videoURL));
    if (!url.isLocalFile()) return std::nullopt;
    std::error_code error;
    const fs::path file = fs::path(url.toLocalFile().toStdString());
    // symlink_status looks at the link itself, so a link to a regular file is refused.
    const auto status = fs::symlink_status(file, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    const fs::path folder = fs::weakly_canonical(moviesFolder / OVFileManager::productFolderName, error);
    if (error) return std::nullopt;
    const fs::path parent = fs::weakly_canonical(file.parent_path(), error);
    // Only a direct child passes: for "folder/sub/a.mp4" the parent is "folder/sub", which differs
    // from the folder.
    if (error || parent != folder) return std::nullopt;
    return file;
}

} // namespace ov
