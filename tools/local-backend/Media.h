#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ov::platform {
class S3Client;
}

namespace ov::localbackend {

class Backend;
struct LibraryVideo;

// The movies the back end makes, as the product's back end does: a recording's chunks joined
// once it is compressed, an imported file once it is converted, and the merge of a template's
// cards (their clips, the media library's clips and the cards' pictures, in the cards' order). Each is "<asset id>.mp4" in the media folder, served at the video's play addresses.
//
// The work is described by jobs kept in the back end's state (`Library::mediaJobs`, so a job an
// answer promised is done after a restart too) and done one at a time, in the order asked, on a
// thread of its own: so a merge asked right after the compress of its last card finds that card's
// movie. A merge's processing ends only once its job is done; the others do not wait.
//
// The recordings and imports come from the object store the application uploads to: the address
// in OV_S3_ENDPOINT (else OV_TEST_S3_ENDPOINT), signed with the store's local key
// (OV_S3_TEST_ACCESS_KEY / OV_S3_TEST_SECRET_KEY, else OV_TEST_S3_*, else "S3RVER"). Without an
// object store jobs end without a movie, and the videos simply have none to play.
class MediaWorks final {
public:
    MediaWorks(Backend& backend, std::filesystem::path folder);
    ~MediaWorks();
    MediaWorks(const MediaWorks&) = delete;
    MediaWorks& operator=(const MediaWorks&) = delete;

    // Starts the worker on the jobs already kept (those a restart found).
    void start();
    // Called under the back end's lock after a job was added to its state.
    void wake();

    // Jobs, as kept in the state: {"kind": "recording" | "import" | "merge", "asset", ...}.
    static nlohmann::json recordingJob(long long asset, const std::string& bucket, const std::vector<long long>& ids);
    static nlohmann::json importJob(long long asset, const std::string& bucket, const std::string& key);
    static nlohmann::json mergeJob(long long asset, const std::vector<long long>& clips);

    const std::filesystem::path& folder() const { return folder_; }
    // The movie of a video, when it has one that is still there.
    std::optional<std::filesystem::path> fileOf(const LibraryVideo& video) const;
    // The asset ids the templates give their own clip and picture.
    static constexpr long long presetClipAssetID = 5002;
    static constexpr long long presetPictureAssetID = 5001;
    // The templates' own clip: three seconds of a test picture and a tone, made with ffmpeg the
    // first time it is asked for; none when it cannot be made.
    std::optional<std::filesystem::path> presetClip();
    // The clip of an item of the shared media library (a background), made the same way (each
    // item in its own colours, as long as the library says); none for an item that is a picture
    // or not there.
    std::optional<std::filesystem::path> libraryClip(long long mediaID);
    // The one picture the back end has (a PNG): every thumbnail, the media library's pictures and
    // the templates' own picture.
    static const std::string& picture();

private:
    void run();
    // Does one job without the back end's lock: the name of the movie made, or none.
    std::optional<std::string> perform(const nlohmann::json& job);
    bool fetch(const std::string& bucket, const std::string& key, const std::filesystem::path& file);
    std::optional<std::string> join(long long asset, const std::vector<std::filesystem::path>& files,
                                    const std::filesystem::path& work);
    // A clip made by ffmpeg from `arguments` (its inputs and encoding; the output is added), kept
    // in the media folder as `name` once made.
    std::optional<std::filesystem::path> madeClip(const std::string& name, const std::vector<std::string>& arguments);
    // The merge's form of a card's clip in `work`: 640 × 360 at 30 pictures a second with stereo
    // sound (silence when it has none), so that clips of any size and a picture's still join.
    std::optional<std::filesystem::path> uniform(const std::filesystem::path& clip, const std::filesystem::path& out);
    // A card's picture as a still of three seconds, in the merge's form.
    std::optional<std::filesystem::path> still(const std::filesystem::path& out);

    Backend& backend_;
    std::filesystem::path folder_;
    std::unique_ptr<platform::S3Client> store_;
    std::mutex mutex_;
    std::mutex presetMutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace ov::localbackend
