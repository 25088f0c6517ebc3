#pragma once

#include "backend/Response.h"
#include "platform/http/HttpBodyStream.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ov {

// The boundary texts of "multipart/form-data" bodies.
struct Boundary {
    // Which delimiters a part carries.
    enum Type : int { none = 0, initial = 1, final = 4 };

    // "WebKitFormBoundary" followed by two random 32-bit numbers as eight lower-case hexadecimal
    // digits each (34 characters); a new one for every request.
    static std::string random();
};

// One part of a structured body: its header lines (each key ends with ":") and its content,
// bytes in memory or a range of a file read only while the body is sent.
struct BodyPart {
    std::vector<std::pair<std::string, std::string>> contentHeader;
    platform::HttpBodyPiece inputBufferStream;
    std::uint64_t contentLength = 0;
    int type = Boundary::none;
};

// A structured "multipart/form-data" body.
struct MultiPartData {
    std::string boundary;
    std::vector<BodyPart> bodyParts;
    std::size_t bufferSize = platform::HttpBodyStream::defaultBufferSize;

    // A field: "Content-Disposition:" only.
    void appendData(std::string bytes, const std::string& name);
    // A field with a type: "Content-Disposition:" and "Content-Type:".
    void appendData(std::string bytes, const std::string& name, const std::string& mimeType);
    // A file held in memory: the disposition names the file, then its type.
    void appendData(std::string bytes, const std::string& name, const std::string& fileName,
                    const std::string& mimeType);
    // A file on disk, streamed while the body is sent; its length is taken now. Fails (false) when
    // the file cannot be read.
    bool appendFile(const std::filesystem::path& file, const std::string& name, const std::string& fileName,
                    const std::string& mimeType);

    // The body: each part opens with "--" + boundary + "\r\n" (the first) or "\r\n--" + boundary +
    // "\r\n" (the others), then its header lines, an empty line and its content; the last part
    // is followed by "\r\n--" + boundary + "--\r\n". No parts give an empty body. Fails when a
    // file part can no longer be opened or its length has changed.
    Result<std::shared_ptr<const platform::HttpBodyStream>> encode() const;

private:
    void append(platform::HttpBodyPiece content, const std::string& name, const std::string* fileName,
                const std::string* mimeType);
};

} // namespace ov
