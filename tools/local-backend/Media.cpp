#include "Media.h"

#include "Backend.h"
#include "capture/FFmpegHelper.h"
#include "platform/media/MovieFile.h"
#include "platform/objectstore/S3Client.h"
#include "platform/system/PrivateFiles.h"
#include "platform/system/Process.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace ov::localbackend {

namespace fs = std::filesystem;

namespace {

std::string environment(std::initializer_list<const char*> names, const std::string& fallback) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return fallback;
}

void note(const std::string& text) { std::cerr << "ov-local-backend: " << text << std::endl; }

// Whether the concat join can put these movies one after the other without re-encoding: the same
// kinds of track in the same order, the same codecs, picture sizes and sound formats.
bool joinable(const std::vector<fs::path>& files) {
    std::optional<platform::MovieFileInfo> first;
    for (const auto& file : files) {
        auto info = platform::inspectMovieFile(file);
        if (!info.ok() || info.tracks.empty()) return false;
        if (!first) {
            first = std::move(info);
            continue;
        }
        if (info.tracks.size() != first->tracks.size()) return false;
        for (std::size_t i = 0; i < info.tracks.size(); ++i) {
            const auto& a = info.tracks[i];
            const auto& b = first->tracks[i];
            if (a.type != b.type || a.codec != b.codec || a.width != b.width || a.height != b.height ||
                a.sampleRate != b.sampleRate || a.channels != b.channels) {
                return false;
            }
        }
    }
    return true;
}

// `to` made the same file as `from` (a hard link, else a copy).
bool duplicate(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::remove(to, error);
    fs::create_hard_link(from, to, error);
    if (!error) return true;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

} // namespace

MediaWorks::MediaWorks(Backend& backend, fs::path folder) : backend_(backend), folder_(std::move(folder)) {
    platform::makePrivateFolder(folder_);
    const std::string endpoint = environment({"OV_S3_ENDPOINT", "OV_TEST_S3_ENDPOINT"}, "");
    if (endpoint.empty()) return;
    platform::S3ClientConfiguration configuration;
    configuration.endpoint = endpoint;
    configuration.retryBaseDelay = std::chrono::milliseconds(200);
    configuration.maxRetries = 2;
    platform::AwsCredentials credentials{environment({"OV_S3_TEST_ACCESS_KEY", "OV_TEST_S3_ACCESS_KEY"}, "S3RVER"),
                                         environment({"OV_S3_TEST_SECRET_KEY", "OV_TEST_S3_SECRET_KEY"}, "S3RVER"),
                                         {},
                                         {}};
    store_ = std::make_unique<platform::S3Client>(
        configuration, std::make_shared<platform::StaticCredentialsProvider>(std::move(credentials)));
}

MediaWorks::~MediaWorks() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void MediaWorks::start() {
    worker_ = std::thread([this] { run(); });
    wake();
}

void MediaWorks::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

nlohmann::json MediaWorks::recordingJob(long long asset, const std::string& bucket, const std::vector<long long>& ids) {
    return {{"kind", "recording"}, {"asset", asset}, {"bucket", bucket}, {"upload_ids", ids}};
}

nlohmann::json MediaWorks::importJob(long long asset, const std::string& bucket, const std::string& key) {
    return {{"kind", "import"}, {"asset", asset}, {"bucket", bucket}, {"key", key}};
}

nlohmann::json MediaWorks::mergeJob(long long asset, const std::vector<long long>& clips) {
    return {{"kind", "merge"}, {"asset", asset}, {"clips", clips}};
}

std::optional<fs::path> MediaWorks::fileOf(const LibraryVideo& video) const {
    if (video.file.empty() || video.file.find('/') != std::string::npos) return std::nullopt;
    std::error_code error;
    const auto file = folder_ / video.file;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::optional<fs::path> MediaWorks::presetClip() {
    std::lock_guard lock(presetMutex_);
    const fs::path clip = folder_ / "preset-closing.mp4";
    std::error_code error;
    if (fs::is_regular_file(clip, error) && fs::file_size(clip, error) > 0) return clip;
    const auto ffmpeg = platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
    if (!ffmpeg.path) return std::nullopt;
    const fs::path made = folder_ / "preset-closing.tmp.mp4";
    const auto run = platform::Process::run(*ffmpeg.path, {"-nostdin",
                                                           "-v",
                                                           "error",
                                                           "-y",
                                                           "-f",
                                                           "lavfi",
                                                           "-i",
                                                           "testsrc2=size=640x360:rate=30",
                                                           "-f",
                                                           "lavfi",
                                                           "-i",
                                                           "sine=frequency=523:sample_rate=48000",
                                                           "-t",
                                                           "3",
                                                           "-c:v",
                                                           "libx264",
                                                           "-preset",
                                                           "ultrafast",
                                                           "-pix_fmt",
                                                           "yuv420p",
                                                           "-c:a",
                                                           "aac",
                                                           "-f",
                                                           "mp4",
                                                           "file:" + made.string()});
    if (!run.succeeded()) {
        note("the templates' clip could not be made: " + run.describeFailure("ffmpeg"));
        return std::nullopt;
    }
    fs::rename(made, clip, error);
    if (error) return std::nullopt;
    platform::makePrivate(clip);
    return clip;
}

void MediaWorks::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return woken_ || stopping_; });
            if (stopping_) return;
            woken_ = false;
        }
        for (;;) {
            // The oldest job, taken under the back end's lock and done without it.
            std::optional<std::pair<long long, nlohmann::json>> next =
                backend_.withLock([](Backend& b) -> std::optional<std::pair<long long, nlohmann::json>> {
                    if (b.library.mediaJobs.empty()) return std::nullopt;
                    return *b.library.mediaJobs.begin();
                });
            if (!next) break;
            const auto made = perform(next->second);
            backend_.withLock([&](Backend& b) {
                const long long asset = next->second.value("asset", 0LL);
                if (LibraryVideo* video = b.library.findAnywhere(asset); video && made) video->file = *made;
                b.library.mediaJobs.erase(next->first);
            });
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
    }
}

bool MediaWorks::fetch(const std::string& bucket, const std::string& key, const fs::path& file) {
    if (!store_ || bucket.empty()) return false;
    auto object = store_->getObject(bucket, key);
    if (!object) {
        if (object.error()->httpStatus != 404) note("cannot fetch " + key + ": " + object.error()->description());
        return false;
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(object.value()->data(), static_cast<std::streamsize>(object.value()->size()));
        if (!out.flush()) return false;
    }
    platform::makePrivate(file);
    return true;
}

std::optional<std::string> MediaWorks::join(long long asset, const std::vector<fs::path>& files, const fs::path& work) {
    const std::string name = std::to_string(asset) + ".mp4";
    const fs::path target = folder_ / name;
    if (files.empty()) return std::nullopt;
    if (files.size() == 1) return duplicate(files.front(), target) ? std::optional(name) : std::nullopt;
    JoinRequest request;
    request.fileDirectory = work;
    request.moviesFolder = work;
    std::vector<JoinChunk> chunks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        JoinChunk chunk;
        chunk.fileURL = files[i];
        chunk.fileOffset = static_cast<std::int16_t>(i + 1);
        chunks.push_back(chunk);
    }
    request.videoChunks = chunks;
    const auto result = FFmpegHelper().mergeChunks(request);
    if (!result.succeeded()) {
        note("the join of " + std::to_string(files.size()) + " movies failed: " + result.message);
        return std::nullopt;
    }
    std::error_code error;
    fs::rename(*result.concatenatedVideoURL, target, error);
    if (error) return std::nullopt;
    platform::makePrivate(target);
    return name;
}

std::optional<std::string> MediaWorks::perform(const nlohmann::json& job) {
    const std::string kind = job.value("kind", std::string());
    const long long asset = job.value("asset", 0LL);
    const fs::path work = folder_ / ("work-" + std::to_string(asset));
    std::error_code error;
    fs::remove_all(work, error);
    if (!platform::makePrivateFolder(work)) return std::nullopt;
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{work};

    const std::string bucket = job.value("bucket", std::string());
    if (kind == "recording") {
        // The chunks under "multifile_recordings/<upload id>/<n>.mp4", from 1 until one is missing.
        for (const auto& id : job.value("upload_ids", std::vector<long long>())) {
            std::vector<fs::path> chunks;
            for (int n = 1;; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "captured-%02d.mp4", n);
                const std::string key = "multifile_recordings/" + std::to_string(id) + "/" + std::to_string(n) + ".mp4";
                if (!fetch(bucket, key, work / name)) break;
                chunks.push_back(work / name);
            }
            if (!chunks.empty()) return join(asset, chunks, work);
        }
        return std::nullopt;
    }
    if (kind == "import") {
        const fs::path source = work / "import.mp4";
        if (!fetch(bucket, job.value("key", std::string()), source)) return std::nullopt;
        const auto info = platform::inspectMovieFile(source);
        if (!info.ok() || !info.first(platform::MediaType::video)) {
            note("the import of asset " + std::to_string(asset) + " is not a movie");
            return std::nullopt;
        }
        return join(asset, {source}, work);
    }
    if (kind == "merge") {
        // The cards' clips that have a movie here (the user's videos, the templates' own clip), in
        // the cards' order.
        std::vector<fs::path> clips;
        for (const auto& id : job.value("clips", std::vector<long long>())) {
            std::optional<fs::path> file = backend_.withLock([&](Backend& b) -> std::optional<fs::path> {
                const LibraryVideo* video = b.library.findAnywhere(id);
                return video ? fileOf(*video) : std::nullopt;
            });
            if (!file && id == presetClipAssetID) file = presetClip();
            if (file) clips.push_back(*file);
        }
        if (clips.empty()) {
            note("merge " + std::to_string(asset) + ": no card has a clip to merge");
            return std::nullopt;
        }
        // Linked into the work folder: the join lists its files beside its list.
        std::vector<fs::path> linked;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const fs::path copy = work / ("clip-" + std::to_string(i + 1) + ".mp4");
            if (!duplicate(clips[i], copy)) return std::nullopt;
            linked.push_back(copy);
        }
        if (linked.size() > 1 && joinable(linked)) {
            if (auto joined = join(asset, linked, work)) return joined;
        }
        // What cannot be joined as it is: the first card's clip.
        return join(asset, {linked.front()}, work);
    }
    return std::nullopt;
}

} // namespace ov::localbackend
