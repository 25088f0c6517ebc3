/*
 * Fetches a picture over http or https and passes on its raw bytes together with the decoded
 * image. The address is checked before anything is sent, and the answer must pass both a status
 * check and a decoding attempt; a failure at either point ends in an empty completion.
 */
#include "templates/ImageDownload.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/http/HttpClient.h"

#include <QUrl>

namespace ov {

QImage decodeImage(const std::string& bytes) {
    QImage image;
    // The format is detected from the data itself; bytes that do not decode leave the image null,
    // which callers test.
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return image;
}

std::shared_ptr<platform::HttpTask> downloadImage(const std::string& url, std::chrono::milliseconds timeout,
                                                  ImageDownloadCompletion completion) {
    // Strict mode makes a malformed address invalid, where the tolerant default would try to
    // repair it.
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        // Still later, like every other outcome, so callers never see their completion run inside the call.
        platform::MainQueue::async([completion = std::move(completion)] { completion(std::nullopt); });
        return nullptr;
    }
    platform::HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    return platform::HttpClient::shared().dataTask(
        std::move(request), [completion = std::move(completion)](platform::HttpResult result) {
            // Data and response are tested before they are dereferenced. Status 200 to 299 passes;
            // 304 or 404 does not.
            const bool ok = !result.error && result.data && result.response && result.response->statusCode >= 200 &&
                            result.response->statusCode < 300;
            if (!ok) {
                completion(std::nullopt);
                return;
            }
            QImage image = decodeImage(*result.data);
            if (image.isNull()) {
                completion(std::nullopt);
                return;
            }
            // The bytes are moved out only now, after decoding has finished reading them.
            completion(DownloadedImage{std::move(*result.data), std::move(image)});
        });
}

} // namespace ov
