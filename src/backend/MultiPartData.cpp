/*
 * Builds the body of a form upload in two stages. The append calls collect parts in order, each
 * with finished header lines and content that is either bytes or a file range; encode then walks
 * the parts and gathers them into text and file pieces for one stream. File contents are not
 * loaded here: appendFile takes only the length, and encode checks the file again before referring
 * to it. The boundary must be set before encode is called.
 */
#include "backend/MultiPartData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace ov {

namespace {

// The error of a file part that cannot be read, as the platform words a POSIX error.
OVError fileError(int error) {
    return OVError::fromPlatformError(
        std::string("The operation couldn't be completed. (") + std::strerror(error) + ")", error);
}

// Uses the non-throwing file_size overload, so a missing file is reported through the empty result
// and `error`, which is written only on failure.
std::optional<std::uint64_t> fileLength(const std::filesystem::path& file, int& error) {
    std::error_code code;
    const auto length = std::filesystem::file_size(file, code);
    if (code) {
        error = code.value();
        return std::nullopt;
    }
    return length;
}

} // namespace

std::string Boundary::random() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    // 18 letters, two times 8 digits and the closing null make exactly 35 bytes; a longer prefix
    // needs a larger array, or snprintf cuts the text.
    char text[35];
    std::snprintf(text, sizeof text, "WebKitFormBoundary%08x%08x", static_cast<unsigned>(generator()),
                  static_cast<unsigned>(generator()));
    return text;
}

void MultiPartData::append(platform::HttpBodyPiece content, const std::string& name, const std::string* fileName,
                           const std::string* mimeType) {
    BodyPart part;
    std::string disposition = "form-data; name=\"" + name + "\"";
    if (fileName) disposition += "; filename=\"" + *fileName + "\"";
    part.contentHeader.emplace_back("Content-Disposition:", disposition);
    if (mimeType) part.contentHeader.emplace_back("Content-Type:", *mimeType);
    part.contentLength = content.size();
    part.inputBufferStream = std::move(content);
    bodyParts.push_back(std::move(part));
}

void MultiPartData::appendData(std::string bytes, const std::string& name) {
    append(platform::HttpBodyPiece::fromBytes(std::move(bytes)), name, nullptr, nullptr);
}

void MultiPartData::appendData(std::string bytes, const std::string& name, const std::string& mimeType) {
    append(platform::HttpBodyPiece::fromBytes(std::move(bytes)), name, nullptr, &mimeType);
}

void MultiPartData::appendData(std::string bytes, const std::string& name, const std::string& fileName,
                               const std::string& mimeType) {
    append(platform::HttpBodyPiece::fromBytes(std::move(bytes)), name, &fileName, &mimeType);
}

bool MultiPartData::appendFile(const std::filesystem::path& file, const std::string& name, const std::string& fileName,
                               const std::string& mimeType) {
    int error = 0;
    const auto length = fileLength(file, error);
    if (!length) return false;
    append(platform::HttpBodyPiece::fromFile(file, 0, *length), name, &fileName, &mimeType);
    return true;
}

Result<std::shared_ptr<const platform::HttpBodyStream>> MultiPartData::encode() const {
    using Encoded = Result<std::shared_ptr<const platform::HttpBodyStream>>;
    std::vector<platform::HttpBodyPiece> pieces;
    std::string text; // boundaries and headers gathered until the next content
    for (std::size_t i = 0; i < bodyParts.size(); ++i) {
        const BodyPart& part = bodyParts[i];
        // The position decides the delimiters: of three parts the first gets 1, the second 0 and
        // the third 4, while a single part gets 1 | 4 = 5 and both opens and closes the body.
        const int type =
            part.type | (i == 0 ? Boundary::initial : 0) | (i + 1 == bodyParts.size() ? Boundary::final : 0);
        text += (type & Boundary::initial) ? "--" + boundary + "\r\n" : "\r\n--" + boundary + "\r\n";
        for (const auto& [key, value] : part.contentHeader) text += key + " " + value + "\r\n";
        text += "\r\n";

        const auto& content = part.inputBufferStream;
        if (content.file) {
            // The file is opened now, so a missing or changed file fails before anything is sent.
            int error = 0;
            const auto length = fileLength(*content.file, error);
            if (!length) return Encoded::failure(fileError(error));
            // Checks the recorded range: with 100 bytes recorded and 80 left on disk the encoding
            // fails with EIO, while a file that has grown passes and its piece still covers only
            // the first 100.
            if (*length < content.offset + content.length) return Encoded::failure(fileError(EIO));
            if (std::FILE* file = std::fopen(content.file->c_str(), "rb")) {
                std::fclose(file);
            } else {
                return Encoded::failure(fileError(errno));
            }
            pieces.push_back(platform::HttpBodyPiece::fromBytes(std::move(text)));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // delimiter is added.
            text.clear();
            pieces.push_back(content);
        } else {
            // Memory content joins the gathered text, so a body without files ends up as one
            // piece.
            text += content.bytes;
        }
        if (type & Boundary::final) text += "\r\n--" + boundary + "--\r\n";
    }
    if (!text.empty()) pieces.push_back(platform::HttpBodyPiece::fromBytes(std::move(text)));
    return Encoded::success(std::make_shared<const platform::HttpBodyStream>(std::move(pieces), bufferSize));
}

} // namespace ov
