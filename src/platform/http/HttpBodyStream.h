#pragma once

#include "platform/http/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// One piece of a streamed body: bytes held in memory, or a range of a file that is read only
// while it is sent.
struct HttpBodyPiece {
    std::string bytes;
    std::optional<std::filesystem::path> file;
    std::uint64_t offset = 0; // in the file
    std::uint64_t length = 0; // of the file range

    static HttpBodyPiece fromBytes(std::string bytes);
    static HttpBodyPiece fromFile(std::filesystem::path file, std::uint64_t offset, std::uint64_t length);
    std::uint64_t size() const { return file ? length : bytes.size(); }
};

// A request body made of pieces, sent in order; its size is known before sending. A file is
// never held in memory whole: at most `bufferSize` bytes of it are read at a time.
class HttpBodyStream final {
public:
    static constexpr std::size_t defaultBufferSize = 64 * 1024;

    explicit HttpBodyStream(std::vector<HttpBodyPiece> pieces, std::size_t bufferSize = defaultBufferSize);

    const std::vector<HttpBodyPiece>& pieces() const { return pieces_; }
    std::uint64_t size() const { return size_; }
    std::size_t bufferSize() const { return bufferSize_; }

    // The whole body in memory (for tests and small bodies); none when a file cannot be read.
    std::optional<std::string> readAll() const;

private:
    std::vector<HttpBodyPiece> pieces_;
    std::size_t bufferSize_;
    std::uint64_t size_ = 0;
};

// Reads one stream from its start, a buffer at a time (one reader per transfer).
class HttpBodyReader final {
public:
    explicit HttpBodyReader(std::shared_ptr<const HttpBodyStream> stream);
    ~HttpBodyReader();
    HttpBodyReader(const HttpBodyReader&) = delete;
    HttpBodyReader& operator=(const HttpBodyReader&) = delete;

    // Copies up to `capacity` bytes into `buffer`; 0 at the end; none when a file cannot be
    // opened or read, or ends before its range does (`error` says so).
    std::optional<std::size_t> read(char* buffer, std::size_t capacity);
    // Goes back to `position` bytes from the start (a resend after a redirect); false when out of range.
    bool seek(std::uint64_t position);
    const std::optional<HttpError>& error() const { return error_; }

private:
    bool openFile(const HttpBodyPiece& piece);
    void closeFile();

    std::shared_ptr<const HttpBodyStream> stream_;
    std::size_t piece_ = 0;         // the piece being read
    std::uint64_t pieceOffset_ = 0; // bytes of it already read
    int fd_ = -1;                   // the open file of the current piece
    std::optional<HttpError> error_;
};

} // namespace ov::platform
