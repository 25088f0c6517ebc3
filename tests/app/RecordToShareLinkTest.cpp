
/*
 * Drives one recording through the recording and upload managers, with scripted back-end answers
 * and a local object store, then compares what arrived with what was recorded. The chunk files are
 * removed once the upload is done, so wrappers around the upload manager and its delegate copy
 * them aside first; those copies are the reference for the number, names and bytes of the stored
 * objects. The answers are scripted before the recording starts, because registration and
 * uploading already happen while it runs.
 */
#include "capture/VideoFileOutput.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "support/LocalBackend.h"
#include "support/MovingPattern.h"
#include "support/TestSupport.h"
#include "support/UploadStack.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Passes everything on to the recording manager, and keeps a copy of the recording's chunk
// files when the upload reports them all up (the recording manager removes them afterwards).
class SnapshotDelegate final : public VideoUploadManagerDelegate {
public:
    SnapshotDelegate(std::weak_ptr<VideoUploadManagerDelegate> target, fs::path copies)
        : target_(std::move(target)), copies_(std::move(copies)) {}
    void uploadProgressDidChange(double progress) override {
        // The target is held weakly, here and in the other callbacks: once the recording manager
        // is gone the call is dropped, and the wrapper does not keep the manager alive.
        if (auto t = target_.lock()) t->uploadProgressDidChange(progress);
    }
    // The copy is made before the call is passed on, because the target may remove the folder as
    // soon as it hears of the finish. Without a configuration or a file directory nothing is
    // copied, but the target is still told.
    void uploadDidFinish(const std::optional<platform::RecordConfiguration>& configuration) override {
        if (configuration && configuration->fileDirectory) {
            fs::create_directories(copies_);
            for (const auto& entry : fs::directory_iterator(*configuration->fileDirectory)) {
                if (entry.path().extension() != ".mp4") continue; // the chunks, not the join's list
                fs::copy_file(entry.path(), copies_ / entry.path().filename(), fs::copy_options::overwrite_existing);
            }
        }
        if (auto t = target_.lock()) t->uploadDidFinish(configuration);
    }
    void processingStatusDidChange(const std::any& status) override {
        if (auto t = target_.lock()) t->processingStatusDidChange(status);
    }
    void uploadDidFail(const OVError& error) override {
        if (auto t = target_.lock()) t->uploadDidFail(error);
    }

private:
    std::weak_ptr<VideoUploadManagerDelegate> target_;
    fs::path copies_;
};

// The application's upload manager, with the delegate wrapped as above.
class SnapshotUploads final : public VideoUploadManaging {
public:
    SnapshotUploads(std::shared_ptr<VideoUploadManager> real, fs::path copies)
        : real_(std::move(real)), copies_(std::move(copies)) {}
    std::optional<platform::RecordConfiguration> recordConfiguration() const override {
        return real_->recordConfiguration();
    }
    void prepareUpload(const platform::RecordConfiguration& configuration,
                       std::weak_ptr<VideoUploadManagerDelegate> delegate) override {
        // The upload manager receives the delegate as a weak pointer, so this member is what keeps
        // the wrapper alive; a local variable would expire on return and the callbacks would be
        // lost. A second call replaces the wrapper of the first.
        wrapper_ = std::make_shared<SnapshotDelegate>(std::move(delegate), copies_);
        real_->prepareUpload(configuration, wrapper_);
    }
    void cancelUpload(bool removeRecordingFolder) override { real_->cancelUpload(removeRecordingFolder); }
    bool isError() const override { return real_->isError(); }
    void setIsError(bool value) override { real_->setIsError(value); }
    void setIsCancelled(bool value) override { real_->setIsCancelled(value); }
    bool addVideoChunk(const fs::path& url, bool isLast) override { return real_->addVideoChunk(url, isLast); }

private:
    std::shared_ptr<VideoUploadManager> real_;
    fs::path copies_;
    std::shared_ptr<SnapshotDelegate> wrapper_;
};

// Binary mode keeps the bytes as they are for the comparison with the stored object. A file that
// cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits a form-encoded body before decoding it, so an encoded '&' or '=' stays part of its name
// or value: "a%5Bb%5D=1+2" becomes "a[b]" with the value "1 2". A pair without '=' gets an empty
// value, and a repeated name keeps its last one.
std::map<std::string, std::string> formFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    for (const auto& pair : QString::fromStdString(text).split('&', Qt::SkipEmptyParts)) {
        const auto eq = pair.indexOf('=');
        auto decode = [](QString part) {
            // '+' is turned into a space before percent-decoding; the other way round, a real plus
            // sign sent as "%2B" would become a space too.
            return QUrl::fromPercentEncoding(part.replace('+', ' ').toUtf8()).toStdString();
        };
        fields[decode(pair.left(eq))] = eq < 0 ? "" : decode(pair.mid(eq + 1));
    }
    return fields;
}

// The main road on the test X server: a 20-second screen recording with the sine microphone is
// registered, uploaded chunk by chunk while it records, compressed, followed to the end of
// processing and rendered; the share link is on the clipboard at the stop.
TEST(RecordToShareLinkTest, ScreenRecordingReachesTheObjectStoreAndTheBackEnd) {
    if (!test::hasXServer() || !std::getenv("PULSE_SERVER") || !LocalObjectStore::available()) {
        GTEST_SKIP() << "needs the X server, the sound server and the object store; ./test.sh starts them";
    }
    MovingPattern pattern;
    ASSERT_TRUE(pattern.isShown());

    const auto root = makeTempDir("ov-road-upload");
    const std::string bucket = LocalObjectStore::makeBucket();
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.useAsBackend();
    // The ids differ on purpose of the checks below: 901 appears in the request paths, while 9010
    // names the stored objects and the part count in the compress request, so a mix-up of the two
    // would show.
    const nlohmann::json video = {{"asset_id", 901},
                                  {"screen_id", 9010},
                                  {"webcam_id", 9011},
                                  {"upload_bucket", bucket},
                                  {"upload_screen_key", "screen"},
                                  {"delivery_token", "delivery-901"},
                                  {"url", "https://example.test/video/901"},
                                  {"new_share_url", "https://example.test/share/901"}};
    backend.answerJSON("POST", "/video", video);
    backend.answerJSON("POST", "/video/901/compress", {{"api", {"op-901"}}});
    // The first two answers are limited to one request each and the third is not, so successive
    // polls see 51, then 52, then 53 with the link.
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 51}}, 200, 1);
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 52}}, 200, 1);
    backend.answerJSON("GET", "/operation_status/status_of",
                       {{"status", 53}, {"data", {{"link", "https://example.test/video/901"}}}});
    backend.answerJSON("POST", "/video_delivery/render_immediately", {{"status", true}});

    UploadStack upload(root / "store", 300ms);
    ASSERT_TRUE(upload.networkIsUp());
    auto& uploads = upload.uploads;
    auto& store = upload.store;

    // The preferences are shared by the whole process, so they are reset first and then narrowed
    // to screen and microphone; with the camera off, the chunks counted below are those of the
    // screen alone.
    PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
    PreferenceManager::shared().recordingPreferences.isCamEnabled = false;
    PreferenceManager::shared().recordingPreferences.micEnabled = true;

    RecordingManagerEnvironment env = quickRecordingEnvironment(root);
    env.system.checkNotificationAuthorization = [](std::function<void(bool)> answer) { answer(false); };
    // The notification manager's part: the share link goes on the clipboard.
    env.system.showRecordingCompletedNotification = [](const std::optional<std::string>& url,
                                                       const std::optional<std::string>& shareURL) {
        // The share link wins over the plain link, which is only the fallback. The two differ
        // here, so the clipboard check can tell which one was used.
        if (url) QGuiApplication::clipboard()->setText(QString::fromStdString(shareURL.value_or(*url)));
    };
    // The factory is captured by value before its makeRecorder is replaced. Calling through
    // env.recorders instead would reach this lambda again and never end.
    env.recorders.makeRecorder = [standard = env.recorders](RecorderFactory::Kind kind) {
        auto recorder = standard.makeRecorder(kind);
        // A flat moving pattern compresses well: smaller chunks make several of them in 20 s.
        recorder->videoFileOutput()->setChunkSize(64 * 1024);
        return recorder;
    };

    const auto copies = root / "uploaded-chunks";
    upload.connect(env);
    // Set after connect(), so that the recording manager gets the copying wrapper whatever
    // connect() put in place. The environment is moved into the manager on the next line and has
    // to be complete by then.
    env.uploadManager = std::make_shared<SnapshotUploads>(uploads, copies);
    auto manager = RecordingManager::create(std::move(env));
    // Emptied first, so that the non-empty text waited for below can only have been set during
    // this run.
    QGuiApplication::clipboard()->clear();

    manager->startRecordingFromShortcut();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 20s)) << "the recording did not start";
    EXPECT_TRUE(uploads->isUploading());
    // The event loop keeps turning for the whole recording time; a plain sleep would hold up work
    // that is delivered on this thread.
    spinEventLoop(20s);
    EXPECT_FALSE(backend.requests().empty()) << "registered and uploading while recording";
    post(NotificationName::startStopRecording, true);
    ASSERT_TRUE(waitUntil([&] { return !manager->isRecordingInProgress(); }, 20s));
    // Checked before the wait for the upload's end, since the link has to be there at the stop and
    // not only once everything is sent.
    ASSERT_TRUE(waitUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 5s));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "https://example.test/share/901");

    ASSERT_TRUE(waitUntil([&] { return uploads->sessionCount() == 0; }, 120s)) << "the upload did not finish";
    EXPECT_FALSE(uploads->isUploading());

    // The back end saw the road in order: registration, compress, status polls, render.
    std::vector<std::string> road;
    for (const auto& request : backend.requests()) {
        const auto entry = request.method + " " + request.path;
        // Neighbouring repeats collapse into one entry, so three status polls in a row count once
        // and their number does not matter. A request that returns after a different one still
        // gets its own entry and fails the comparison.
        if (road.empty() || road.back() != entry) road.push_back(entry);
    }
    EXPECT_EQ(road,
              (std::vector<std::string>{"POST /video", "POST /video/901/compress", "GET /operation_status/status_of",
                                        "POST /video_delivery/render_immediately"}));

    // Every chunk is in the object store once, byte for byte, and compress named their number.
    std::vector<fs::path> chunks;
    for (const auto& entry : fs::directory_iterator(copies)) chunks.push_back(entry.path());
    // Directory iteration has no defined order. The zero-padded numbers make the order by name the
    // order of recording, "captured-02" before "captured-10".
    std::sort(chunks.begin(), chunks.end());
    // With a single chunk the numbering and the part count would hardly be tested, so at least two
    // are required.
    ASSERT_GE(chunks.size(), 2u);
    const auto log = LocalObjectStore::log(bucket);
    // As many completed uploads as chunks, together with the object found for each chunk below,
    // means that none was sent twice.
    EXPECT_EQ(LocalObjectStore::count(log, "CompleteMultipartUpload"), static_cast<int>(chunks.size()));
    platform::S3Client client(LocalObjectStore::configuration(), std::make_shared<platform::StaticCredentialsProvider>(
                                                                     LocalObjectStore::testCredentials()));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        char name[32];
        // Numbering starts at 1: index 0 is "captured-01.mp4" and is stored under the object key
        // for part 1. A gap in the sequence shows up as a wrong name.
        std::snprintf(name, sizeof name, "captured-%.2i.mp4", static_cast<int>(i + 1));
        EXPECT_EQ(chunks[i].filename(), name);
        auto object = client.getObject(bucket, S3ChunkedUploader::objectKey(9010, static_cast<std::int16_t>(i + 1)));
        ASSERT_TRUE(object.isSuccess()) << name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the chunk's name and not the
        // contents of two movies.
        EXPECT_TRUE(*object == readFile(chunks[i])) << name << " differs";
    }
    // Index 1 counts the requests before repeats are collapsed, so this relies on the registration
    // having been sent exactly once.
    const auto compress = formFields(backend.requests().at(1).body);
    // at() throws when a field is missing, which fails the test just as a wrong value does.
    EXPECT_EQ(compress.at("recording_file_parts_info[9010]"), std::to_string(chunks.size()));
    EXPECT_EQ(compress.at("recordConfiguration[audio]"), "true");
    EXPECT_GT(std::stoi(compress.at("recordConfiguration[sourceConfig][screen][width]")), 0);
    // The row stays until the local copy is joined, which may end after the render.
    EXPECT_TRUE(waitUntil([&] { return store.count(platform::StoreEntity::recordConfiguration) == 0; }, 60s))
        << "the finished recording's row is gone";
    fs::remove_all(root);
}

} // namespace
} // namespace ov::test
