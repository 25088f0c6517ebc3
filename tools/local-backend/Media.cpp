/*
 * Turns queued JSON jobs into MP4 files in one folder, one job at a time on a worker thread. `run`
 * copies the first job out under the back end's lock, lets `perform` do it without that lock, then
 * takes the lock again to store the file name in the video and erase the job. `perform` gathers
 * its inputs in a work folder, from the object store or from clips already on disk, re-encodes
 * those of a merge that differ, and hands them to `join`, which puts the result at its final name.
 * A job that makes no movie is erased as well, so it is not tried again. `mutex_` guards only the
 * two flags that wake and stop the worker, while `presetMutex_` covers the making of the generated
 * clips.
 */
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

// The names are tried in order, and a variable that is set but empty counts as unset. With
// OV_S3_ENDPOINT="" the value of OV_TEST_S3_ENDPOINT is used, and `fallback` only when that is
// unset or empty too.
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
    // Comparing each later file with the first is enough, since files equal to the first are equal
    // to one another.
    std::optional<platform::MovieFileInfo> first;
    for (const auto& file : files) {
        auto info = platform::inspectMovieFile(file);
        // A movie that cannot be read or has no tracks answers false, which sends a merge down the
        // re-encoding path instead of straight to the join.
        if (!info.ok() || info.tracks.empty()) return false;
        if (!first) {
            first = std::move(info);
            continue;
        }
        // The counts are compared before the loop, so that index `i` is valid in both track lists.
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
    // Making a hard link fails when the name is taken, so an earlier file goes first. A missing
    // `to` is not an error here.
    fs::remove(to, error);
    // After a link both names stand for the same bytes. Such a file has to be replaced by removing
    // or renaming, as is done here and in `join`: writing into it in place would change the other
    // video's movie too.
    fs::create_hard_link(from, to, error);
    if (!error) return true;
    // Linking fails across file systems, for one, and then the bytes are copied. False comes back
    // only when the copy fails as well.
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// The picture filter that fits any picture into the library's 640 x 360 at 30 frames a second,
// with bars where the shapes differ.
const std::string fittedPicture =
    "scale=640:360:force_original_aspect_ratio=decrease,pad=640:360:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30";

// Runs ffmpeg quietly on `arguments` (inputs, maps and filters), writing H.264 and AAC into the
// MP4 file `out` (replaced if it is there).
platform::ProcessResult encodeMp4(const fs::path& ffmpeg, const std::vector<std::string>& arguments,
                                  const fs::path& out) {
    // "-nostdin" keeps ffmpeg from waiting for input that no one will type, and "-y" lets it
    // replace `out` without asking.
    std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // ffmpeg applies options to the next file named, so the caller's inputs come first and the
    // output's options stand right before `out`. The "file:" prefix keeps a colon in the path from
    // being read as a protocol. Fixed codecs and pixel format here are part of what lets the clips
    // made by this function be joined to one another.
    all.insert(all.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4",
                           "file:" + out.string()});
    return platform::Process::run(ffmpeg, all);
}

} // namespace

MediaWorks::MediaWorks(Backend& backend, fs::path folder) : backend_(backend), folder_(std::move(folder)) {
    platform::makePrivateFolder(folder_);
    const std::string endpoint = environment({"OV_S3_ENDPOINT", "OV_TEST_S3_ENDPOINT"}, "");
    // Without an endpoint `store_` stays null: `fetch` then answers false, while merges of clips
    // already on disk and the generated clips still work.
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

// Stops the worker between jobs: the join waits for the job in hand to finish, and jobs not yet
// begun stay in the back end's state.
MediaWorks::~MediaWorks() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that the worker cannot check its condition, miss the change and
        // then sleep through the notification.
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread is not joinable when `start` was never called.
    if (worker_.joinable()) worker_.join();
}

// To be called once: assigning to a `std::thread` that is still running ends the program.
void MediaWorks::start() {
    worker_ = std::thread([this] { run(); });
    // The flag stays set until the worker looks at it, so jobs already kept are found even if the
    // thread reaches its wait after this notification.
    wake();
}

// A flag, not a count: several calls during one job lead to a single further pass, which is enough
// because the worker goes on until no job is left. Callers hold the back end's lock while this
// takes `mutex_`, so no code here may ask for the back end's lock while holding `mutex_`.
void MediaWorks::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

// The keys written by these three functions are read back by name in `perform`, and a key that
// does not match falls back to an empty value there, so both sides have to change together.
nlohmann::json MediaWorks::recordingJob(long long asset, const std::string& bucket, const std::vector<long long>& ids) {
    return {{"kind", "recording"}, {"asset", asset}, {"bucket", bucket}, {"upload_ids", ids}};
}

nlohmann::json MediaWorks::importJob(long long asset, const std::string& bucket, const std::string& key) {
    return {{"kind", "import"}, {"asset", asset}, {"bucket", bucket}, {"key", key}};
}

// The order of `clips` is the order of the merged movie. An id may occur twice, since each card
// gets a file of its own in the work folder.
nlohmann::json MediaWorks::mergeJob(long long asset, const std::vector<long long>& clips) {
    return {{"kind", "merge"}, {"asset", asset}, {"clips", clips}};
}

std::optional<fs::path> MediaWorks::fileOf(const LibraryVideo& video) const {
    // A name with a slash could lead out of the media folder, and an empty one would stand for the
    // folder itself.
    if (video.file.empty() || video.file.find('/') != std::string::npos) return std::nullopt;
    std::error_code error;
    const auto file = folder_ / video.file;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file;
}

const std::string& MediaWorks::picture() {
    // 160 × 90.
    static const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\xa0\x00\x00"
        "\x00\x5a\x08\x02"
        "\x00\x00\x00\xb0\xa4\xca\x05\x00\x00\x01\x57\x49\x44\x41\x54\x78\xda\xed\xdc\xc1\x09\xc3"
        "\x40\x10\x04\xc1"
        "\x8e\xd4\x21\x2a\x06\x45\xe4\x08\x0c\x52\x12\xf7\x30\x43\xc1\x06\x50\xf4\xfe\xa7\xef\xef"
        "\x39\x75\x9f\xeb"
        "\x3e\x75\x54\xa7\x54\xe9\xb8\xad\x4a\xc7\x6d\x55\x3a\x6e\xab\xd2\x71\x5b\x95\x8e\xdb\xaa"
        "\x74\xdc\x56\xa5"
        "\xe3\xb6\x2a\x1d\xb7\x55\xe9\xb8\xad\x4a\xc7\x6d\x55\x3a\x6e\xab\xd2\x71\x5b\x95\x8e\xdb"
        "\xaa\x74\xdc\x56"
        "\xa5\xe3\xb6\x2a\x1d\xb7\x55\xe9\xb8\xad\x4a\xc7\x6d\x55\x3a\x6e\xab\xd2\x71\x5b\x95\x8e"
        "\xdb\xaa\x74\xdc"
        "\x56\xa5\xe3\xb6\x2a\x1d\xb7\x55\xe9\xb8\xad\x4a\xc7\x6d\x55\x3a\x6e\xab\xd2\x71\x5b\x95"
        "\x8e\xdb\xaa\x74"
        "\xdc\x56\xa5\xe3\xb6\x2a\x1d\xb7\x55\xe9\xb8\xad\x4a\xc7\x6d\x55\x3a\x6e\xab\xd2\x71\x5b"
        "\x95\x8e\xdb\xaa"
        "\x74\xdc\x56\xa5\xe3\xb6\x2a\x1d\xb7\x55\xe9\xb8\xad\x4a\xc7\x6d\x55\x3a\x6e\xab\xd2\x71"
        "\x5b\x95\x8e\xdb"
        "\xaa\x74\xdc\x56\xa5\xe3\xb6\x2a\x1d\xb7\x55\xe9\xb8\xad\x4a\x47\x8b\xef\x3a\x5a\x7c\xf7"
        "\x5d\x8b\xef\xbe"
        "\x6b\xf1\xdd\x77\x2d\xbe\x53\x59\x7c\xa7\xb2\xf8\x6e\xf1\x5d\x47\x8b\xef\x3a\x5a\x7c\xf7"
        "\x5d\x8b\xef\xbe"
        "\x6b\xf1\x9d\xca\xe2\x3b\x95\xc5\x77\x8b\xef\x3a\x5a\x7c\xd7\xd1\xe2\xbb\xef\x5a\x7c\xf7"
        "\x5d\x8b\xef\xbe"
        "\x6b\xf1\x9d\xca\xe2\x3b\x95\xc5\x77\x8b\xef\x3a\x5a\x7c\xd7\xd1\xe2\xbb\xef\x5a\x7c\xf7"
        "\x5d\x8b\xef\x54"
        "\x16\xdf\xa9\x2c\xbe\x5b\x7c\xd7\xd1\xe2\xbb\x8e\x16\xdf\x7d\xd7\xe2\xbb\xef\x5a\x7c\xa7"
        "\xb2\xf8\x4e\x65"
        "\xf1\xdd\xe2\xbb\x8e\x16\xdf\x75\xb4\xf8\xee\xbb\x7f\xa8\x7a\x01\xc1\x12\x6f\xee\xdb\x14"
        "\x30\x65\x00\x00"
        "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        400);
    return png;
}

// Returns the kept clip if there is one, else makes it. The lock is held while ffmpeg runs, so a
// second caller asking for the same clip waits and finds it finished, rather than writing to the
// same temporary file.
std::optional<fs::path> MediaWorks::madeClip(const std::string& name, const std::vector<std::string>& arguments) {
    std::lock_guard lock(presetMutex_);
    const fs::path clip = folder_ / name;
    std::error_code error;
    if (fs::is_regular_file(clip, error) && fs::file_size(clip, error) > 0) return clip;
    const auto ffmpeg = platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
    if (!ffmpeg.path) return std::nullopt;
    // Written under a temporary name and renamed once complete: a run cut short leaves only the
    // ".tmp.mp4" file, which the next attempt overwrites, and never a broken clip that the check
    // above would accept.
    const fs::path made = folder_ / (name + ".tmp.mp4");
    const auto run = encodeMp4(*ffmpeg.path, arguments, made);
    if (!run.succeeded()) {
        note(name + " could not be made: " + run.describeFailure("ffmpeg"));
        return std::nullopt;
    }
    fs::rename(made, clip, error);
    if (error) return std::nullopt;
    platform::makePrivate(clip);
    return clip;
}

std::optional<fs::path> MediaWorks::presetClip() {
    // Both generated sources are endless, so "-t" is what ends the clip.
    return madeClip("preset-closing.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i",
                                           "sine=frequency=523:sample_rate=48000", "-t", "3"});
}

std::optional<fs::path> MediaWorks::libraryClip(long long mediaID) {
    // Only the lookup is done under the back end's lock, which is released again before ffmpeg
    // starts. An id that is not in the library gives false, like a picture.
    const bool isClip = backend_.withLock([mediaID](Backend& b) {
        for (const auto& item : b.library.media()) {
            if (item.id == mediaID) return !item.isImage;
        }
        return false;
    });
    if (!isClip) return std::nullopt;
    // Each background in colours of its own.
    const std::string hue = std::to_string((mediaID * 47) % 360);
    return madeClip("library-" + std::to_string(mediaID) + ".mp4",
                    {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i",
                     "sine=frequency=330:sample_rate=48000", "-t", "5", "-vf", "hue=h=" + hue});
}

// Re-encodes one clip into the form all cards of a merge share. A clip without a picture track
// gives none, and the caller then gives up the whole merge.
std::optional<fs::path> MediaWorks::uniform(const fs::path& clip, const fs::path& out) {
    const auto ffmpeg = platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
    if (!ffmpeg.path) return std::nullopt;
    const auto info = platform::inspectMovieFile(clip);
    if (!info.ok() || !info.first(platform::MediaType::video)) return std::nullopt;
    const bool sound = info.first(platform::MediaType::audio) != nullptr;
    std::vector<std::string> arguments = {"-i", "file:" + clip.string()};
    // The silence becomes the second input, hence "1:a:0" in the mapping below, where a clip with
    // sound uses its own "0:a:0".
    if (!sound) arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo"});
    // The silence has no end, so "-shortest" stops the output with the picture. As an example of
    // the filter, a 1920 x 1200 clip is scaled to 576 x 360 and gets bars of (640 - 576) / 2 = 32
    // pixels left and right.
    arguments.insert(arguments.end(), {"-map", "0:v:0", "-map", sound ? "0:a:0" : "1:a:0", "-vf", fittedPicture, "-af",
                                       "aresample=48000", "-ac", "2", "-shortest"});
    const auto run = encodeMp4(*ffmpeg.path, arguments, out);
    if (!run.succeeded()) {
        note("a card's clip could not be prepared for the merge: " + run.describeFailure("ffmpeg"));
        return std::nullopt;
    }
    return out;
}

std::optional<fs::path> MediaWorks::still(const fs::path& out) {
    const auto ffmpeg = platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
    if (!ffmpeg.path) return std::nullopt;
    // The PNG is put beside the clip under the same stem: "clip-2.mp4" is made from "clip-2.png".
    const fs::path image = out.parent_path() / (out.stem().string() + ".png");
    {
        // The inner block closes the file before ffmpeg opens it, and the flush brings out a
        // failed write, such as on a full disk.
        std::ofstream file(image, std::ios::binary | std::ios::trunc);
        file << picture();
        if (!file.flush()) return std::nullopt;
    }
    // "-loop" repeats the one image without end and the silence is endless too, so "-t 3" sets the
    // length of both tracks.
    const auto run = encodeMp4(*ffmpeg.path,
                               {"-loop", "1", "-framerate", "30", "-i", "file:" + image.string(), "-f", "lavfi", "-i",
                                "anullsrc=r=48000:cl=stereo", "-t", "3", "-vf", fittedPicture},
                               out);
    if (!run.succeeded()) {
        note("a card's picture could not be made a clip: " + run.describeFailure("ffmpeg"));
        return std::nullopt;
    }
    return out;
}

void MediaWorks::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return woken_ || stopping_; });
            // Stopping comes before waking: jobs still waiting are left for the next start.
            if (stopping_) return;
            // Cleared before the jobs are looked at. A wake that arrives during the pass sets it
            // again and causes another pass, so a job added just as the list ran empty is not
            // missed.
            woken_ = false;
        }
        for (;;) {
            // The oldest job, taken under the back end's lock and done without it.
            std::optional<std::pair<long long, nlohmann::json>> next =
                backend_.withLock([](Backend& b) -> std::optional<std::pair<long long, nlohmann::json>> {
                    if (b.library.mediaJobs.empty()) return std::nullopt;
                    // Returned as a copy, because the entry may not be touched once the lock is
                    // released.
                    return *b.library.mediaJobs.begin();
                });
            if (!next) break;
            const auto made = perform(next->second);
            backend_.withLock([&](Backend& b) {
                const long long asset = next->second.value("asset", 0LL);
                // The video may have been removed while its job ran, and then the name is dropped.
                // A job that failed leaves the video's earlier `file` as it was.
                if (LibraryVideo* video = b.library.findAnywhere(asset); video && made) video->file = *made;
                // Erased by its key and only after the work is done, so a job interrupted by the
                // end of the process is still in the state and is done again from the start.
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
        // A 404 is not reported, because a recording's job finds its end by asking for a chunk
        // that is not there: with three chunks, the fourth request gets it.
        if (object.error()->httpStatus != 404) note("cannot fetch " + key + ": " + object.error()->description());
        return false;
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(object.value()->data(), static_cast<std::streamsize>(object.value()->size()));
        // The flush shows a write that failed, so that a partly written movie is not taken for a
        // fetched one.
        if (!out.flush()) return false;
    }
    platform::makePrivate(file);
    return true;
}

std::optional<std::string> MediaWorks::join(long long asset, const std::vector<fs::path>& files, const fs::path& work) {
    const std::string name = std::to_string(asset) + ".mp4";
    const fs::path target = folder_ / name;
    if (files.empty()) return std::nullopt;
    // A single movie needs no ffmpeg: it is linked or copied to the target as it is.
    if (files.size() == 1) return duplicate(files.front(), target) ? std::optional(name) : std::nullopt;
    JoinRequest request;
    // The join works inside the job's own folder, so what it leaves behind goes away with that
    // folder.
    request.fileDirectory = work;
    request.moviesFolder = work;
    std::vector<JoinChunk> chunks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        JoinChunk chunk;
        chunk.fileURL = files[i];
        // Offsets count from 1 in the order of `files`, which is the order of the movie.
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
    // The rename puts the finished movie in place of an earlier one for this asset in a single
    // step, so a reader does not meet a half-written file.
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
    // Clears what a run that was cut short left for the same asset, so that old chunks do not mix
    // with new ones.
    fs::remove_all(work, error);
    if (!platform::makePrivateFolder(work)) return std::nullopt;
    // Removes the work folder on every way out of this function. By then `join` has moved its
    // result out, or linked it, and a linked file keeps its bytes when the name in the work folder
    // goes.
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
                // The local name is padded, giving "captured-01.mp4" for chunk 1, while the key in
                // the store is not. The join takes its order from the vector, not from these
                // names.
                std::snprintf(name, sizeof name, "captured-%02d.mp4", n);
                const std::string key = "multifile_recordings/" + std::to_string(id) + "/" + std::to_string(n) + ".mp4";
                if (!fetch(bucket, key, work / name)) break;
                chunks.push_back(work / name);
            }
            // The first upload id with at least one chunk decides the result: later ids are not
            // tried, even when its join fails.
            if (!chunks.empty()) return join(asset, chunks, work);
        }
        return std::nullopt;
    }
    if (kind == "import") {
        const fs::path source = work / "import.mp4";
        if (!fetch(bucket, job.value("key", std::string()), source)) return std::nullopt;
        const auto info = platform::inspectMovieFile(source);
        // The file is checked before it becomes the video's movie: it has to be readable and have
        // a picture track.
        if (!info.ok() || !info.first(platform::MediaType::video)) {
            note("the import of asset " + std::to_string(asset) + " is not a movie");
            return std::nullopt;
        }
        return join(asset, {source}, work);
    }
    if (kind == "merge") {
        // The cards in their order: a clip (the user's videos, the media library's clips, the
        // templates' own clip) by its asset id, a picture by its id made negative. The back end
        // holds one picture: a picture card shows it for three seconds.
        struct Card {
            std::optional<fs::path> clip; // none: a picture
        };
        std::vector<Card> cards;
        for (const auto& id : job.value("clips", std::vector<long long>())) {
            // Each negative id stands for the same picture, so its number is not kept.
            if (id < 0) {
                cards.push_back({std::nullopt});
                continue;
            }
            std::optional<fs::path> file = backend_.withLock([&](Backend& b) -> std::optional<fs::path> {
                const LibraryVideo* video = b.library.findAnywhere(id);
                return video ? fileOf(*video) : std::nullopt;
            });
            // The sources are tried in order: the video's own movie, then the templates' clip for
            // its one id, then the media library. A later one is asked only when the earlier ones
            // gave nothing.
            if (!file && id == presetClipAssetID) file = presetClip();
            if (!file) file = libraryClip(id);
            if (file) {
                cards.push_back({file});
            } else {
                // A card without a clip is left out and the merge goes on: three cards with one
                // missing give a movie of two.
                note("merge " + std::to_string(asset) + ": asset " + std::to_string(id) + " has no clip here");
            }
        }
        if (cards.empty()) {
            note("merge " + std::to_string(asset) + ": no card has a clip or a picture to merge");
            return std::nullopt;
        }
        // Linked into the work folder: the join lists its files beside its list.
        std::vector<fs::path> linked;
        bool pictures = false;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const fs::path copy = work / ("clip-" + std::to_string(i + 1) + ".mp4");
            if (!cards[i].clip) {
                pictures = true;
                // The still is written straight to the name a linked clip would have, so cards
                // clip, picture, clip become "clip-1", "clip-2" and "clip-3" and keep their order.
                if (!still(copy)) return std::nullopt;
            } else if (!duplicate(*cards[i].clip, copy)) {
                return std::nullopt;
            }
            linked.push_back(copy);
        }
        // With a picture among the cards the comparison is skipped and all of them are re-encoded.
        // Clips that already match are joined as they are, which saves the encoding.
        if (!pictures && joinable(linked)) return join(asset, linked, work);
        // Clips that differ (and pictures) are brought to one form first.
        std::vector<fs::path> uniformed;
        // All clips go through the same encoding, even those that match each other, because a join
        // without re-encoding needs every file alike.
        for (std::size_t i = 0; i < linked.size(); ++i) {
            const fs::path out = work / ("uniform-" + std::to_string(i + 1) + ".mp4");
            if (!uniform(linked[i], out)) return std::nullopt;
            uniformed.push_back(out);
        }
        return join(asset, uniformed, work);
    }
    // A job of another kind makes nothing, and `run` then erases it.
    return std::nullopt;
}

} // namespace ov::localbackend
