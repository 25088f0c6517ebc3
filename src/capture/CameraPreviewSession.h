#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "platform/media/CaptureSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov {

// The one camera session that every preview shows. Start and stop run on the session queue in
// the order they were asked for, so a stop right after a start leaves the camera closed.
class CameraPreviewSession final {
public:
    using FrameObserver = std::function<void(const platform::SampleBufferRef&)>;

    // The shared instance on the system's default camera, made on first use.
    static CameraPreviewSession& shared();
    explicit CameraPreviewSession(std::optional<platform::CaptureDevice> device);
    ~CameraPreviewSession();
    CameraPreviewSession(const CameraPreviewSession&) = delete;
    CameraPreviewSession& operator=(const CameraPreviewSession&) = delete;

    void start();
    void stop();
    // Rebuilds the input for `captureDevice`, also while running.
    void configure();
    bool isRunning() const { return session.isRunning(); }
    // Why the camera could not be used (missing, busy); empty after a good start.
    std::string lastError() const;
    void waitForSessionQueue() {
        sessionQueue.sync([] {});
    }

    // Previews register here; observers run on the frame queue, one frame at a time.
    std::uint64_t addFrameObserver(FrameObserver observer);
    void removeFrameObserver(std::uint64_t token);

    const std::string sessionQueueIdentifier = "CameraController_sessionQueue";
    platform::SerialQueue sessionQueue{sessionQueueIdentifier};
    platform::CaptureSession session;
    std::optional<platform::CaptureDevice> captureDevice;
    // The shared session: without a camera, each start looks for one connected since.
    bool followsDefaultCamera = false;

private:
    void setError(std::string error);

    std::shared_ptr<platform::SerialQueue> frameQueue_ =
        std::make_shared<platform::SerialQueue>("Camera preview frames");
    std::shared_ptr<platform::CaptureDataOutput> output_;
    mutable std::mutex mutex_;
    std::string lastError_;
    std::map<std::uint64_t, FrameObserver> observers_;
    std::uint64_t nextToken_ = 1;
};

} // namespace ov
