#pragma once

#include "backend/NetworkRequestManager.h"
#include "backend/ProcessingStatusPoller.h"
#include "platform/store/StoreEntities.h"
#include "upload/AWSCredentials.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

class CoreDataManager;

// The back-end client of the upload pipeline. Requests may be asked for from any thread (the
// object-store client asks for the federated token on its own threads): they are started on
// the main thread, and completions run there.
//
// Processing-status polls follow backend/ProcessingStatusPoller.h: one every `pollInterval`
// while the work is in progress, ending with a time-out failure after `pollLimit`.
class S3NetworkRequestManager : public NetworkRequestManager,
                                public FederatedTokenSource,
                                public std::enable_shared_from_this<S3NetworkRequestManager> {
public:
    using StatusCompletion = std::function<void(Response<AWSVideoProcessingStatus>)>;
    using ImportCompletion = std::function<void(Response<platform::S3Video>)>;
    using ConvertCompletion = std::function<void(Response<std::string>)>;

    static constexpr std::chrono::milliseconds defaultPollInterval = ProcessingStatusPoller::defaultInterval;

    explicit S3NetworkRequestManager(std::chrono::milliseconds pollInterval = defaultPollInterval,
                                     StatusPollLimit pollLimit = {});
    ~S3NetworkRequestManager() override;

    // The store that keeps the rows of imports; the shared one unless set (tests use their own).
    void setCoreDataManager(CoreDataManager* manager) { coreDataManager_ = manager; }

    // POST "video/import" with a form body: the default parameters, the file's name, its size
    // (as text), the description, the two flags, "initiator" and "contact_id" when given. The
    // answer becomes the import's video row; an answer no row can be made of is a data error.
    // On the main thread.
    void importVideo(const std::string& fileName, const std::string& size, const std::string& description,
                     bool recordFromMobile, bool fromTemplateCard, const std::optional<std::string>& contactID,
                     ImportCompletion completion);

    // POST "video/<asset id>/convert" with the default parameters, "video_id" (the row's webcam
    // id) and the two flags in the address, no body. The answer is a bare JSON string; anything
    // else is a general error. On the main thread.
    void convertVideo(const platform::S3Video& video, bool compressionRequired, bool saveAsNew,
                      ConvertCompletion completion);

    // POST "api/user/get_federated_aws_token/" with the default parameters and "region" in the
    // address, no body; a failure is passed on unchanged.
    void getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) override;

    // GET "operation_status/status_of" with "asset_id" (byAssetID) or "id" = `operationID`,
    // "_" = the current time and the default parameters; the completion runs once per poll.
    // On the main thread.
    void fetchProcessingStatus(const std::string& operationID, bool byAssetID, StatusCompletion completion);

    // Cancels every request and the pending poll.
    void cancelAllRequests() override;

    bool hasPendingPoll() const { return poller_.hasPendingPoll(); }

private:
    CoreDataManager* coreDataManager_ = nullptr;
    ProcessingStatusPoller poller_;
};

} // namespace ov
