#pragma once

#include "backend/Audio.h"
#include "backend/NetworkRequestManager.h"
#include "backend/ProcessingStatusPoller.h"
#include "backend/Video.h"
#include "backend/VideoTemplate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ov {

// The requests of the video templates: templates, the render of a merged video and the poll of
// its processing, the music of a genre, and the imports of media into a merge. Used on the main
// thread; every completion runs there, at most once, never for a cancelled request or after the
// manager is gone. Answers are decoded as a whole: a value of the wrong kind fails the answer.
class VideoTemplatesRequestManager : public NetworkRequestManager {
public:
    template <typename T> using Completion = std::function<void(Response<T>)>;

    explicit VideoTemplatesRequestManager(
        std::chrono::milliseconds pollInterval = ProcessingStatusPoller::defaultInterval,
        StatusPollLimit pollLimit = {});
    ~VideoTemplatesRequestManager() override;

    // GET "video-templates" with the default parameters: the list under "video_template_cards".
    void fetchTemplates(Completion<std::vector<VideoTemplate>> completion);
    // GET "video-templates/<id>" with the default parameters: the answer is the template.
    void loadVideoTemplate(std::int64_t templateID, Completion<VideoTemplate> completion);
    // POST "video/render_immediately" with no query and, as JSON, the default parameters and
    // "asset_ids" = [assetID].
    void renderImmediately(std::int64_t assetID, Completion<NoValue> completion);
    // Polls "operation_status/status_of" ("asset_id" or "id" = `id`, "operation_type" = 3): one
    // completion per answer until the processing ends, a request fails, `cancelAllRequests`, or
    // the poll limit passes (a time-out failure).
    void fetchOperationStatus(const std::string& id, bool byAssetID, Completion<AWSVideoProcessingStatus> completion);
    // GET "media/library" with the default parameters and "genre": the tracks under "audio".
    void fetchMediaLibrary(AudioGenre genre, Completion<std::vector<Audio>> completion);

    // Multipart POSTs of "video/import_media_for_product_review" (default parameters in the
    // address, one field "data" holding the import's JSON): the created videos under "video".
    void importS3Media(const std::string& bucket, const std::string& key, Completion<std::vector<Video>> completion);
    void importLocalFile(const std::string& fileName, std::int64_t size, const std::string& description,
                         Completion<std::vector<Video>> completion);
    void importExistingMedia(std::int64_t videoID, Completion<std::vector<Video>> completion);

    // Cancels every request and the pending poll.
    void cancelAllRequests() override;
    bool hasPendingPoll() const { return poller_.hasPendingPoll(); }

    // The answer mappers: a failure is passed on unchanged; the raw body, the answer's object
    // and the HTTP part are kept.
    static Response<std::vector<VideoTemplate>> parseTemplateCards(const Response<Dictionary>& response);
    static Response<VideoTemplate> handleVideoTemplateResponse(const Response<Dictionary>& response);
    static Response<std::vector<Audio>> handleMediaLibraryResponse(const Response<Dictionary>& response);
    static Response<NoValue> handleRenderResponse(const Response<Dictionary>& response);
    // The videos built from the array of objects at `key`; the data error without one.
    static Response<std::vector<Video>> videoResult(const Response<Dictionary>& response, const std::string& key);
    // The integer "asset_id" of a merge answer; the data error without one.
    static Response<std::int64_t> assetID(const Response<Dictionary>& response);

    // The JSON texts of the three imports, written by the JSON writer (so no name can break or
    // add members), and the body that carries one.
    static std::string s3ImportJSON(const std::string& bucket, const std::string& key);
    static std::string localFileImportJSON(const std::string& fileName, std::int64_t size,
                                           const std::string& description);
    static std::string existingMediaImportJSON(std::int64_t videoID);
    static std::string preparedBody(const std::string& importJSON, const std::string& boundary);

private:
    void import(const std::string& importJSON, Completion<std::vector<Video>> completion);

    ProcessingStatusPoller poller_;
};

} // namespace ov
