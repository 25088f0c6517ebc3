#include "templates/MediaDuration.h"

#include "platform/media/MovieFile.h"

#include <QUrl>

namespace ov {

std::optional<double> mediaDuration(const std::string& url) {
    const QUrl address(QString::fromStdString(url));
    std::string target;
    if (address.isLocalFile()) {
        target = address.toLocalFile().toStdString();
    } else if (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https")) {
        target = url;
    } else {
        return std::nullopt;
    }
    const auto info = platform::inspectMovieFile(target);
    if (!info.ok() || !(info.durationSeconds > 0)) return std::nullopt;
    return info.durationSeconds;
}

} // namespace ov
