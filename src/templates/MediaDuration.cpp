#include "templates/MediaDuration.h"

#include "platform/media/MovieFile.h"
#include "platform/media/RemoteMedia.h"

#include <QUrl>

namespace ov {

std::optional<double> mediaDuration(const std::string& url) {
    const QUrl address(QString::fromStdString(url));
    if (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https")) {
        // FFmpeg reads the track from the back end itself, within a time limit.
        return platform::remoteMediaDuration(url, remoteTimeLimit);
    }
    if (!address.isLocalFile()) return std::nullopt;
    const auto info = platform::inspectMovieFile(address.toLocalFile().toStdString());
    if (!info.ok() || !(info.durationSeconds > 0)) return std::nullopt;
    return info.durationSeconds;
}

} // namespace ov
