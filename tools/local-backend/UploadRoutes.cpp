// Registration, import, convert, compress, processing status and delivery render of recorded videos, and the
// federated token of the object-store credentials. A registration with a user's credentials adds the video to that
// user's library, where it shows once rendered (LibraryRoutes.cpp serves the library and its deletion).
#include "Backend.h"
#include "Media.h"

namespace ov::localbackend {

namespace {
// The speed test's file: two parts of its test upload.
constexpr std::size_t testDataSize = 6 * 1024 * 1024;
} // namespace

void addUploadRoutes(Backend& backend) {
    backend.addRoute("POST", "/video", [](Backend& b, const Call& call) {
        if (call.param("recordConfiguration").empty()) return Answer::failure("Missing recording configuration.", 422);
        long long asset = 0;
        if (Account* account = b.authenticated(call)) {
            auto& video = b.library.addVideo(account->email, "New Recording", false);
            video.bucket = uploadBucket();
            video.key = "screen";
            asset = video.id;
        } else {
            asset = b.library.newAssetID();
        }
        const auto id = std::to_string(asset);
        return Answer::json({{"status", true},
                             {"asset_id", asset},
                             {"screen_id", asset * 10},
                             {"webcam_id", asset * 10 + 1},
                             {"upload_bucket", uploadBucket()},
                             {"upload_screen_key", "screen"},
                             {"upload_webcam_key", "webcam"},
                             {"delivery_token", "delivery-" + id},
                             {"url", b.baseURL + "video/" + id},
                             {"new_share_url", b.baseURL + "share/" + id}});
    });

    // An imported file: its video row's fields and the object key to put the file at.
    backend.addRoute("POST", "/video/import", [](Backend& b, const Call& call) {
        if (call.param("file_name").empty()) return Answer::failure("Missing file name.", 422);
        long long asset = 0;
        if (Account* account = b.authenticated(call)) {
            // The user's own video (listed once rendered), whose movie is made at its conversion.
            auto& video = b.library.addVideo(account->email, call.param("file_name"), false);
            video.bucket = uploadBucket();
            video.key = "imports/" + std::to_string(video.id) + ".mp4";
            asset = video.id;
        } else {
            asset = b.library.newAssetID();
        }
        const auto id = std::to_string(asset);
        return Answer::json({{"status", true},
                             {"authoring_asset_id", asset},
                             {"upload_video_id", asset * 10 + 1},
                             {"operationid", asset},
                             {"upload_bucket", uploadBucket()},
                             {"upload_key", "imports/" + id + ".mp4"}});
    });

    // The answer is the operation id as a bare JSON string; its status is polled by "id".
    backend.addRoute("POST", "/video/([0-9]+)/convert", [](Backend& b, const Call& call) {
        if (call.param("video_id").empty()) return Answer::failure("Missing video id.", 422);
        const std::string operation = "op-" + (*call.match)[1].str();
        b.library.operations[operation] = 0;
        if (const auto asset = wholeNumber((*call.match)[1].str())) {
            if (const LibraryVideo* video = b.library.findAnywhere(*asset); video && !video->key.empty()) {
                b.addMediaJob(MediaWorks::importJob(video->id, video->bucket, video->key));
            }
        }
        return Answer::json(operation);
    });

    backend.addRoute("POST", "/video/([0-9]+)/compress", [](Backend& b, const Call& call) {
        if (call.param("multi_file_recording") != "true") return Answer::failure("Not a multi-file recording.", 422);
        const std::string operation = "op-" + (*call.match)[1].str();
        b.library.operations[operation] = 0;
        // The chunks went under the screen id the registration answered (or the webcam id).
        if (const auto asset = wholeNumber((*call.match)[1].str())) {
            if (const LibraryVideo* video = b.library.findAnywhere(*asset); video && !video->bucket.empty()) {
                b.addMediaJob(MediaWorks::recordingJob(video->id, video->bucket, {*asset * 10, *asset * 10 + 1}));
            }
        }
        return Answer::json({{"status", true}, {"api", {operation}}});
    });

    // Answers in progress, then the final one (see Library::statusSequences).
    backend.addRoute("GET", "/operation_status/status_of", [](Backend& b, const Call& call) {
        std::string operation = call.param("id");
        if (operation.empty() && !call.param("asset_id").empty()) operation = "op-" + call.param("asset_id");
        auto found = b.library.operations.find(operation);
        if (found == b.library.operations.end()) return Answer::failure("Unknown operation.", 404);
        const auto sequence = b.library.statusSequences.find(operation);
        const std::vector<int> statuses =
            sequence != b.library.statusSequences.end() ? sequence->second : std::vector<int>{51, 52, 53};
        const auto asset = operation.substr(3);
        const auto assetID = wholeNumber(asset);
        // A merge is done once its movie is made: until then the polls stay one step short of the end.
        const int last = static_cast<int>(statuses.size()) - 1;
        if (assetID && b.library.isMerging(*assetID) && found->second >= last && last > 0) found->second = last - 1;
        const int poll = found->second++;
        if (poll < last) {
            return Answer::json({{"status", statuses[poll]}, {"data", {{"progress", 50 * poll}}}});
        }
        const LibraryVideo* video = assetID ? b.library.findAnywhere(*assetID) : nullptr;
        return Answer::json({{"status", statuses.back()},
                             {"reference_id", asset},
                             {"data",
                              {{"text", "Ready"},
                               {"link", video ? Library::playAddress(*video, b.baseURL, "video/" + asset)
                                              : b.baseURL + "video/" + asset},
                               {"data", {{{"thumbnailurl", b.baseURL + "thumbnail/" + asset + ".jpg"}}}}}}});
    });

    backend.addRoute("POST", "/video_delivery/render_immediately", [](Backend& b, const Call& call) {
        if (call.param("token").empty()) return Answer::failure("Missing token.", 422);
        b.library.markRendered(call.param("token"));
        return Answer::json({{"status", true}});
    });

    // The connection speed test: the file it downloads from the static file host, and the guest
    // identity of its test uploads (the path ends with the guest token the back end issued).
    backend.addRoute("GET", "/static/test_data.txt", [](Backend&, const Call&) {
        std::string data(testDataSize, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
        Answer answer;
        answer.body = std::move(data);
        answer.contentType = "text/plain";
        return answer;
    });
    backend.addRoute(
        "POST", "/api/user_guest/get_federated_aws_token/([A-Za-z0-9_-]{22})", [](Backend&, const Call& call) {
            if (call.param("is_test_tools") != "true" || call.param("region").empty()) {
                return Answer::failure("Not a test tool.", 422);
            }
            return Answer::json(
                {{"status", true}, {"identity_id", "us-east-1:local-guest"}, {"token", "local-guest-token"}});
        });

    backend.addRoute("POST", "/api/user/get_federated_aws_token/", [](Backend&, const Call&) {
        return Answer::json(
            {{"status", true}, {"identity_id", "us-east-1:local-identity"}, {"token", "local-identity-token"}});
    });
}

} // namespace ov::localbackend
