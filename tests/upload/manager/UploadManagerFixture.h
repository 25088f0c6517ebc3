/*
 * Gives each upload test a complete, isolated setting: a temporary folder with its own store, a
 * scripted local back end, a bucket in a local object store, a switchable network and a
 * VideoUploadManager wired to them. A test scripts the back end, makes a recording row and chunk
 * files, hands them to the manager, then reads the outcome from the request log, the bucket's
 * operation log, the store and a delegate that records its callbacks. The manager holds plain
 * pointers to the data manager and the network observer, so set-up and tear-down order matter.
 */
#pragma once

#include "platform/objectstore/LocalObjectStore.h"

#include "backend/RequestEncoding.h"
#include "platform/store/CoreDataDefault.h"
#include "support/LocalBackend.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/VideoUploadManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace ov::test {

// The form fields of a request body or query, decoded ("key[sub]" stays one name).
inline std::map<std::string, std::string> formFields(const std::string& text) {
    return LocalBackend::Request::decodeForm(text);
}

// What the upload manager told its delegate, in order.
class RecordingDelegate final : public VideoUploadManagerDelegate {
public:
    void uploadProgressDidChange(double progress) override {
        std::lock_guard lock(mutex);
        progresses.push_back(progress);
    }
    void uploadDidFinish(const std::optional<platform::RecordConfiguration>& configuration) override {
        std::lock_guard lock(mutex);
        finished.push_back(configuration);
    }
    void processingStatusDidChange(const std::any& status) override {
        std::lock_guard lock(mutex);
        // The status arrives as std::any and must hold an AWSVideoProcessingStatus; with another
        // type the cast throws std::bad_any_cast.
        statuses.push_back(std::any_cast<AWSVideoProcessingStatus>(status).status);
    }
    void uploadDidFail(const OVError& error) override {
        std::lock_guard lock(mutex);
        failures.push_back(error);
    }
    void recordingWaitsForOwner(const platform::RecordConfiguration& configuration) override {
        std::lock_guard lock(mutex);
        waiting.push_back(configuration.objectID);
    }

    // Returns a copy made while the lock is held, so a test can examine it while callbacks go on
    // appending. Pass a member of this same delegate, as its mutex guards nothing else.
    template <class T> T read(const T& field) {
        std::lock_guard lock(mutex);
        return field;
    }

    std::mutex mutex;
    std::vector<double> progresses;
    std::vector<std::optional<platform::RecordConfiguration>> finished;
    std::vector<AWSVideoConvertionStatus> statuses;
    std::vector<OVError> failures;
    std::vector<platform::ObjectID> waiting;
};

// One upload manager on a store of its own, the local back end, a bucket of the verifying
// object store and a network switch.
class UploadManagerFixture : public ::testing::Test {
protected:
    // These ids reappear in what the tests expect: asset 77 gives the path /video/77/compress, and
    // screen 4512 names the uploaded objects and the part-count field.
    static constexpr std::int32_t assetID = 77;
    static constexpr std::int32_t screenID = 4512;
    static constexpr std::int32_t webcamID = 4513;

    // A skip or a failed assertion returns from this function only. A derived SetUp that calls it
    // must test IsSkipped() and HasFatalFailure() before it uses the members.
    void SetUp() override {
        if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
        ASSERT_TRUE(backend.isRunning());
        backend.useAsBackend();
        bucket = LocalObjectStore::makeBucket();
        dir = makeTempDir("ov-upman");
        if (storeDiskSize) {
            // Mounted at the very path the store opens below, so the disk has to be there first
            // for the store's files to land on it.
            storeDisk = std::make_unique<SmallDisk>(dir / "store", storeDiskSize);
            if (!storeDisk->mounted()) GTEST_SKIP() << "no small file system can be mounted here";
        }
        store = std::make_unique<platform::CoreDataDefault>(dir / "store");
        coreData = std::make_unique<CoreDataManager>(*store);
        network = std::make_unique<NetworkObserver>([this] {
            auto made = std::make_unique<platform::ManualNetworkSource>(
                platform::NetworkPath{networkUpAtStart, platform::InterfaceKind::ethernet});
            // The observer takes ownership of the source; this plain pointer is kept so that
            // setNetwork can drive it, and is valid only while the observer lives.
            source = made.get();
            return made;
        });
        network->pathMonitor().start();

        VideoUploadManagerEnvironment environment;
        environment.coreDataManager = coreData.get();
        environment.networkObserver = network.get();
        environment.makeAWSClient = [] { return LocalObjectStore::makeClient(); };
        environment.statusPollInterval = pollInterval;
        environment.statusPollLimit.limit = pollLimit;
        environment.signedInAccount = [this] { return signedIn; };
        manager = VideoUploadManager::make(environment);
    }

    // Takes things down in reverse order of dependence. The manager goes first, and the short spin
    // lets work it has already queued run while the observer and the store still exist. The data
    // manager refers to the store, and the store's files may lie on the small disk, so those
    // follow in that order. It also runs after a skipped SetUp, when the pointers may be null and
    // `dir` empty.
    void TearDown() override {
        manager.reset();
        spinEventLoop(std::chrono::milliseconds(50));
        network.reset();
        coreData.reset();
        store.reset();
        storeDisk.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Returns once the monitor reports the new state, so successive calls are seen as separate
    // changes and are not merged into one.
    void setNetwork(bool up) {
        source->setPath(platform::NetworkPath{up, platform::InterfaceKind::ethernet});
        ASSERT_TRUE(waitUntil([&] { return network->pathMonitor().isNetworkAvailable() == up; }));
    }

    // A stored recording with its own folder, made under the account signed in.
    platform::RecordConfiguration makeRecording(bool screen = true, bool webcam = false) {
        platform::RecordConfiguration row;
        row.ownerUserID = signedIn.userID;
        row.ownerEmail = signedIn.email;
        row.isScreenRecord = screen;
        row.isWebcamRecord = webcam;
        row.isAudioAvailable = true;
        row.width = 1920;
        row.height = 1080;
        row.aspectRatio = 1.5f;
        row.resolution = "1080p";
        // The counter gives each recording of a test its own folder: recording-1, then
        // recording-2.
        const auto folder = dir / ("recording-" + std::to_string(++recordings));
        std::filesystem::create_directories(folder);
        row.fileDirectory = folder.string();
        // The stored row is returned, not the local one, because later calls need the objectID it
        // has in the store.
        return *store->insert(row);
    }

    // A chunk file of pseudo-random bytes in the recording's folder, named as the writer names it.
    std::filesystem::path chunkFile(const platform::RecordConfiguration& recording, int number,
                                    std::size_t size = 96 * 1024) {
        // The seed depends only on the chunk number and the recording: chunk 2 of recording 5 uses
        // 2 * 7919 + 5 = 15843. Calling this again with the same arguments therefore writes the
        // same bytes, and tests use that to get the expected contents of an uploaded chunk.
        const std::string data =
            pseudoRandomBytes(size, static_cast<std::uint64_t>(number) * 7919 + recording.objectID);
        char name[32];
        // The number is padded to two digits: 1 gives captured-01.mp4 and 12 gives
        // captured-12.mp4.
        std::snprintf(name, sizeof name, "captured-%.2i.mp4", number);
        const auto path = std::filesystem::path(*recording.fileDirectory) / name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return path;
    }

    // Forgets the bucket's faults and its operation log.
    void resetObjectStore() const {
        platform::HttpExchangeRequest request;
        request.method = "POST";
        request.url = LocalObjectStore::endpoint() + "/__ov/reset?bucket=" + bucket;
        platform::performHttpExchange(request);
    }

    static std::string readFile(const std::filesystem::path& path) { return fileContents(path); }

    // The back end's registration answer.
    nlohmann::json videoAnswer(std::int32_t asset = assetID, std::int32_t screen = screenID,
                               std::int32_t webcam = webcamID) const {
        // Tests with two recordings pass other ids, such as 88 and 5512, so that requests and
        // objects of one upload can be told from those of the other.
        return {{"asset_id", asset},
                {"screen_id", screen},
                {"webcam_id", webcam},
                {"upload_bucket", bucket},
                {"upload_screen_key", "screen"},
                {"delivery_token", "delivery-" + std::to_string(asset)},
                {"url", "https://example.test/video/" + std::to_string(asset)},
                {"new_share_url", "https://example.test/share/" + std::to_string(asset)}};
    }

    static nlohmann::json statusAnswer(int status) {
        return {{"status", status}, {"data", {{"progress", 40}, {"text", "Working"}}}};
    }

    // The back end answers the whole road: registration, compress, two polls in progress, success.
    void scriptRoad(std::int32_t asset = assetID) {
        // A test that wants a step to fail first scripts a single-use answer before calling this;
        // the retry then meets the good answer.
        backend.answerJSON("POST", "/video", videoAnswer(asset));
        backend.answerJSON("POST", "/video/" + std::to_string(asset) + "/compress",
                           {{"api", {"op-" + std::to_string(asset)}}});
        // The two answers in progress serve one request each. The success has no count, so it
        // answers every poll after them.
        backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(51), 200, 1);
        backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(52), 200, 1);
        backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(53));
        backend.answerJSON("POST", "/video_delivery/render_immediately", {{"status", true}});
        backend.answerJSON("POST", "/video/destroy", {{"status", true}});
    }

    std::vector<LocalBackend::Request> requestsTo(const std::string& path) const { return backend.requestsTo(path); }

    // The paths the back end saw, in order, with repeated status polls folded into one.
    std::vector<std::string> road() const {
        std::vector<std::string> paths;
        for (const auto& request : backend.requests()) {
            const auto entry = request.method + " " + request.path;
            // Only neighbours are folded: three status polls in a row give one entry, but a path
            // that returns after a different request is listed again.
            if (paths.empty() || paths.back() != entry) paths.push_back(entry);
        }
        return paths;
    }

    // Chunk numbers whose multipart upload completed, in order.
    // The numbers of the chunks whose upload was completed, sorted (a few go up side by side,
    // so the order they finish in says nothing); a chunk sent twice is there twice.
    std::vector<int> completedChunks() const {
        std::vector<int> numbers;
        for (const auto& entry : LocalObjectStore::log(bucket)) {
            if (entry["op"] != "CompleteMultipartUpload") continue;
            const std::string key = entry["key"];
            // The chunk number is what follows the last slash of the key: a key ending in "/3"
            // gives 3.
            numbers.push_back(std::stoi(key.substr(key.rfind('/') + 1)));
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    std::string storedObject(std::int32_t uploadID, int number) const {
        // Reads with a client and fixed test credentials of its own, so the check does not depend
        // on the manager under test.
        platform::S3Client client(
            LocalObjectStore::configuration(),
            std::make_shared<platform::StaticCredentialsProvider>(LocalObjectStore::testCredentials()));
        auto result =
            client.getObject(bucket, S3ChunkedUploader::objectKey(uploadID, static_cast<std::int16_t>(number)));
        const auto* body = result.value();
        // A missing object gives a marker text, so a comparison with the chunk's bytes fails with
        // a readable message.
        return body ? *body : std::string("<missing>");
    }

    // SetUp reads these settings when it builds the store and the manager. A derived fixture has
    // to change them in its constructor; in a test body it would be too late.
    bool networkUpAtStart = true;
    const char* storeDiskSize = nullptr; // the store on a small disk of its own, to be filled
    std::unique_ptr<SmallDisk> storeDisk;
    std::chrono::milliseconds pollInterval{60};
    std::chrono::milliseconds pollLimit{std::chrono::minutes(60)};
    // The account the manager counts as signed in (read on the main thread).
    platform::RecordingOwner signedIn{7, std::string("owner@example.test")};
    LocalBackend backend;
    std::string bucket;
    std::filesystem::path dir;
    std::unique_ptr<platform::CoreDataDefault> store;
    std::unique_ptr<CoreDataManager> coreData;
    std::unique_ptr<NetworkObserver> network;
    platform::ManualNetworkSource* source = nullptr;
    std::shared_ptr<VideoUploadManager> manager;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    int recordings = 0;
};

} // namespace ov::test
