#pragma once

#include <QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

namespace platform {
class HttpTask;
}

// A picture fetched from the web: its bytes as they came and the image they make.
struct DownloadedImage {
    std::string bytes;
    QImage image;
};

// Fetches a picture from an http(s) address. The completion runs once, on the main thread, on
// every outcome: with the picture only when the answer was a 2xx status with bytes that decode as
// an image, with nothing for any other address, a transport failure, the time-out, an error
// status (an expired signed address answers an error page) or bytes that are not a picture.
// Answers the task (to cancel; a cancelled download calls nothing), or none when nothing was sent.
using ImageDownloadCompletion = std::function<void(std::optional<DownloadedImage>)>;
std::shared_ptr<platform::HttpTask> downloadImage(const std::string& url, std::chrono::milliseconds timeout,
                                                  ImageDownloadCompletion completion);

// The picture in `bytes`, or a null image.
QImage decodeImage(const std::string& bytes);

} // namespace ov
