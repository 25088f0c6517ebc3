#pragma once

#include "backend/MediaLibraryRecords.h"
#include "backend/Video.h"
#include "pickers/LibraryListing.h"

#include <cstdint>
#include <string>

namespace ov {

// What the media library picker hands back to the template screen that opened it.

// An item picked in an import mode: whether it is a picture, its address (the thumbnail's for a
// picture, the preview clip's for a video), the item and its asset type (0 without one).
class TemplateDelegate {
public:
    virtual ~TemplateDelegate() = default;
    virtual void didSelectLibraryVideo(bool isImage, const std::string& address, const Video& item,
                                       std::int64_t assetType) = 0;
};

// A virtual background the back end accepted: the card's new video source, the video's asset id
// as decimal text and the background's id.
class BackDel {
public:
    virtual ~BackDel() = default;
    virtual void didApplyVirtualBackground(const std::string& source, const std::string& assetID,
                                           std::int64_t background) = 0;
};

// The filter sheet's choice.
class FilterDelegate {
public:
    virtual ~FilterDelegate() = default;
    virtual void applyFilter(MediaContentType type) = 0;
};

// The background picked on the search sheet; the picker applies it.
class VBGsetdelegate {
public:
    virtual ~VBGsetdelegate() = default;
    virtual void didPickVirtualBackground(const LibrariesArray& item) = 0;
};

} // namespace ov
