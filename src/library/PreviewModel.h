#pragma once

#include "backend/User.h"
#include "backend/VideoPreview.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ov {

// The preview page's logic without a window: what it plays, its loading state, the link it
// copies, the browser page it opens, and which local file it may delete when it goes away.
class PreviewModel {
public:
    struct Arguments {
        std::string videoURL; // a local file's address ("file://...") or a web address
        std::int64_t assetID = 0;
        bool fromLibrary = false;
        bool fromVideoFlow = false;
        std::optional<std::int64_t> pageID;
    };

    explicit PreviewModel(Arguments arguments) : arguments_(std::move(arguments)) {}

    const Arguments& arguments() const { return arguments_; }
    bool isLoaded() const { return video_.has_value(); }
    const std::optional<VideoPreview>& video() const { return video_; }

    // The preview arrived: the address to play from now (the back end's streaming address when
    // opened from the library and it has one, else the page's own).
    std::string previewLoaded(const VideoPreview& preview);
    std::string playbackURL() const { return playbackURL_; }
    std::string title() const { return video_ && video_->name ? *video_->name : std::string(); }
    // The title field. Taking the focus is not an edit: editing begins with the user's first
    // change (save and cancel show while it lasts), and a cancel goes back to the text the field
    // held when it took the focus before that change.
    void titleFocused(const std::string& text) {
        if (!editingTitle_) titleBeforeEdit_ = text;
    }
    void titleEdited() { editingTitle_ = true; }
    bool isEditingTitle() const { return editingTitle_; }
    // The edit ends; the text to put back.
    std::string cancelTitleEdit() {
        editingTitle_ = false;
        return titleBeforeEdit_;
    }
    // The edit ends; the title to save is the one typed.
    void endTitleEdit() { editingTitle_ = false; }

    // The asset id the title is saved under (the record's; 0 without one).
    std::int64_t recordAssetID() const { return video_ && video_->assetID ? *video_->assetID : 0; }
    // The landing page to assign after the first load, when it can be sent (an unsigned 32-bit id).
    std::optional<std::uint32_t> pageToAssign() const;

    // What "Copy Link" and the share menu hand on: the record's landing-page link, else the
    // video's own share link ("new_share_url", the link copied at the end of its recording).
    std::optional<std::string> pageLink() const;
    // The browser page of the video: with "tcv" right after a recording (neither from the library
    // nor from the video flow); the user's e-mail, never a token.
    std::optional<std::string> browserPage(const std::optional<User>& user) const;

    // The file the page may delete when it goes away: the page's own local copy, only when it is
    // a regular file inside the product's folder of `moviesFolder`; never a folder, a link, a
    // file elsewhere or a web address.
    static std::optional<std::filesystem::path> localCopyToDelete(const std::string& videoURL,
                                                                  const std::filesystem::path& moviesFolder);

private:
    Arguments arguments_;
    std::optional<VideoPreview> video_;
    std::string playbackURL_ = arguments_.videoURL;
    bool editingTitle_ = false;
    std::string titleBeforeEdit_;
};

} // namespace ov
