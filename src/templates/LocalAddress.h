#pragma once

#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>

namespace ov {

// The file a card's address names on this computer: a "file:" address or a plain path; none for
// an address of the back end (or none at all).
inline std::optional<std::filesystem::path> localPath(const std::optional<std::string>& address) {
    if (!address || address->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*address));
    if (url.isLocalFile()) return std::filesystem::path(url.toLocalFile().toStdString());
    if (url.scheme().isEmpty()) return std::filesystem::path(*address);
    return std::nullopt;
}

// The "file:" address of a path (spaces and the like encoded).
inline std::string fileAddress(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
}

} // namespace ov
