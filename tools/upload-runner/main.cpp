// ov-upload-runner record <data folder> <chunk count> <chunk bytes>
// ov-upload-runner capture <data folder>
// ov-upload-runner resume <data folder>
//
// "record" stores a screen recording in the store under <data folder>/store, writes its chunk
// files into <data folder>/recording and hands them to a new upload; "capture" records the
// screen and the microphone for real through the application's recording manager (small
// chunks, under <data folder>/Library) and never stops; "resume" picks up what an earlier run
// left unfinished. They run until no upload is left and print one line per event: "armed",
// "recording", "chunk N" (a chunk finished while capturing), "resumed N", "finished",
// "status N", "failed <text>", "done". The back end is
// OV_BACKEND_URL; the object store is OV_TEST_S3_ENDPOINT with the static test key.
#include "app/UploadStartup.h"
#include "backend/AWSVideoProcessingStatus.h"
#include "capture/StandardRecorders.h"
#include "capture/VideoFileOutput.h"
#include "foundation/PreferenceManager.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/objectstore/S3Client.h"
#include "platform/store/CoreDataDefault.h"
#include "platform/system/NetworkStateSource.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/VideoUploadManager.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace {

using namespace ov;

class PrintingDelegate final : public VideoUploadManagerDelegate {
public:
    void uploadProgressDidChange(double) override {}
    void uploadDidFinish(const std::optional<platform::RecordConfiguration>&) override { say("finished"); }
    void processingStatusDidChange(const std::any& status) override {
        say("status " + std::to_string(static_cast<int>(std::any_cast<AWSVideoProcessingStatus>(status).status)));
    }
    void uploadDidFail(const OVError& error) override { say("failed " + error.localizedDescription); }

    static void say(const std::string& line) { std::cout << line << std::endl; }
};

std::string env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The same bytes for the same chunk number in every run.
std::filesystem::path writeChunk(const std::filesystem::path& folder, int number, std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(number * 7919));
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    char name[32];
    std::snprintf(name, sizeof name, "captured-%.2i.mp4", number);
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string mode = argc > 2 ? argv[1] : "";
    if ((mode != "record" || argc != 5) && ((mode != "resume" && mode != "capture") || argc != 3)) {
        std::cerr << "usage: ov-upload-runner record <data folder> <chunk count> <chunk bytes>\n"
                     "       ov-upload-runner capture <data folder>\n"
                     "       ov-upload-runner resume <data folder>\n";
        return 2;
    }
    const std::filesystem::path data = argv[2];

    platform::CoreDataDefault store(data / "store");
    CoreDataManager coreData(store);
    NetworkObserver network([] {
        return std::make_unique<platform::ManualNetworkSource>(
            platform::NetworkPath{true, platform::InterfaceKind::ethernet});
    });
    network.pathMonitor().start();

    VideoUploadManagerEnvironment environment;
    environment.coreDataManager = &coreData;
    environment.networkObserver = &network;
    environment.makeAWSClient = [] {
        platform::S3ClientConfiguration configuration;
        configuration.endpoint = env("OV_TEST_S3_ENDPOINT", "");
        configuration.retryBaseDelay = std::chrono::milliseconds(20);
        return std::make_unique<platform::S3Client>(
            configuration,
            std::make_shared<platform::StaticCredentialsProvider>(platform::AwsCredentials{
                env("OV_TEST_S3_ACCESS_KEY", "S3RVER"), env("OV_TEST_S3_SECRET_KEY", "S3RVER"), {}, {}}));
    };
    environment.statusPollInterval = std::chrono::milliseconds(100);
    // The runner's recordings are made and resumed under one account.
    const platform::RecordingOwner account{1, std::string("runner@example.test")};
    environment.signedInAccount = [account] { return account; };
    auto manager = VideoUploadManager::make(environment);
    auto delegate = std::make_shared<PrintingDelegate>();

    std::shared_ptr<RecordingManager> recordingManager;
    QTimer::singleShot(0, [&] {
        if (mode == "capture") {
            PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
            PreferenceManager::shared().recordingPreferences.isCamEnabled = false;
            RecordingManagerEnvironment recording;
            recording.system = SystemHooks::defaults();
            recording.system.playSound = [](int, std::function<void()> finished) {
                if (finished) finished();
            };
            recording.system.checkNotificationAuthorization = [](std::function<void(bool)> answer) { answer(false); };
            auto standard = standardRecorderFactory();
            recording.recorders.makeRecorder = [standard](RecorderFactory::Kind kind) {
                auto recorder = standard.makeRecorder(kind);
                recorder->videoFileOutput()->setChunkSize(64 * 1024); // several chunks in a few seconds
                return recorder;
            };
            recording.libraryFolder = data / "Library";
            recording.moviesFolder = data / "Movies";
            recording.countdownInterval = std::chrono::milliseconds(100);
            recordingManager =
                UploadStartup::makeRecordingManager(std::move(recording), {manager, &coreData, &network});
            recordingManager->startRecordingFromShortcut();
            auto* started = new QTimer(&app);
            QObject::connect(started, &QTimer::timeout, [&, started] {
                // The recording's time line has begun: its first buffers are in the writer.
                const auto recorder = recordingManager->recorder();
                if (!recordingManager->isRecordingInProgress() || !recorder || !recorder->isRecording()) return;
                started->stop();
                PrintingDelegate::say("recording");
            });
            started->start(5);
            // Each chunk the recording finishes, as soon as it is recorded: "chunk N".
            auto* chunks = new QTimer(&app);
            QObject::connect(chunks, &QTimer::timeout, [&store, said = std::size_t{0}]() mutable {
                const auto recordings = store.recordConfigurations();
                if (recordings.empty()) return;
                for (auto count = store.videoChunks(recordings.front().objectID).size(); said < count;) {
                    PrintingDelegate::say("chunk " + std::to_string(++said));
                }
            });
            chunks->start(5);
        } else if (mode == "record") {
            const auto folder = data / "recording";
            std::filesystem::create_directories(folder);
            platform::RecordConfiguration row;
            row.isScreenRecord = true;
            row.isAudioAvailable = true;
            row.width = 1280;
            row.height = 720;
            row.fileDirectory = folder.string();
            row.ownerUserID = account.userID;
            row.ownerEmail = account.email;
            auto stored = store.insert(row);
            if (!stored) {
                PrintingDelegate::say("failed the store");
                QApplication::exit(1);
                return;
            }
            manager->prepareUpload(*stored, delegate);
            const int count = std::atoi(argv[3]);
            const auto size = static_cast<std::size_t>(std::atoll(argv[4]));
            for (int number = 1; number <= count; ++number) {
                manager->addVideoChunk(writeChunk(folder, number, size), number == count);
            }
            PrintingDelegate::say("armed");
        } else {
            PrintingDelegate::say("resumed " + std::to_string(manager->resumeUnfinishedUploads(delegate)));
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (manager->sessionCount() == 0 && mode != "capture") {
            PrintingDelegate::say("done");
            QApplication::quit();
        }
    });
    poll.start(50);
    const int rc = QApplication::exec();
    recordingManager.reset();
    manager.reset();
    return rc;
}
