/*
 * Feeds a request body to a transfer piece by piece, from memory or from file ranges opened when
 * reading reaches them. The stream is a fixed description that readers share, while each reader
 * keeps its own piece index, offset, open file and error. A read returns bytes from one piece at
 * most, so callers loop until it returns 0. A failure sticks until `seek`, which puts the reader
 * at a new position and clears it.
 */
#include "platform/http/HttpBodyStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ov::platform {

namespace {

HttpError bodyError(const std::string& why) {
    return {URLError::requestBodyStreamExhausted, "The request body could not be read (" + why + ")."};
}

} // namespace

HttpBodyPiece HttpBodyPiece::fromBytes(std::string bytes) {
    HttpBodyPiece piece;
    piece.bytes = std::move(bytes);
    return piece;
}

HttpBodyPiece HttpBodyPiece::fromFile(std::filesystem::path file, std::uint64_t offset, std::uint64_t length) {
    HttpBodyPiece piece;
    piece.file = std::move(file);
    piece.offset = offset;
    piece.length = length;
    return piece;
}

// The buffer is at least one byte: a file read of zero bytes would look like a file that ended too
// early. The size is summed here once, from the declared lengths of file ranges, without opening
// the files.
HttpBodyStream::HttpBodyStream(std::vector<HttpBodyPiece> pieces, std::size_t bufferSize)
    : pieces_(std::move(pieces)), bufferSize_(std::max<std::size_t>(bufferSize, 1)) {
    for (const auto& piece : pieces_) size_ += piece.size();
}

std::optional<std::string> HttpBodyStream::readAll() const {
    // A reader needs shared ownership of its stream, so it gets a copy of this one, in-memory
    // pieces included.
    HttpBodyReader reader(std::make_shared<HttpBodyStream>(*this));
    std::string all;
    all.resize(size_);
    std::size_t at = 0;
    while (at < all.size()) {
        auto count = reader.read(all.data() + at, all.size() - at);
        if (!count) return std::nullopt;
        if (*count == 0) break;
        at += *count;
    }
    all.resize(at);
    return all;
}

HttpBodyReader::HttpBodyReader(std::shared_ptr<const HttpBodyStream> stream) : stream_(std::move(stream)) {}

HttpBodyReader::~HttpBodyReader() { closeFile(); }

bool HttpBodyReader::openFile(const HttpBodyPiece& piece) {
    fd_ = ::open(piece.file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = bodyError(std::strerror(errno));
        return false;
    }
    return true;
}

void HttpBodyReader::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting the descriptor makes a second close harmless, as when the destructor follows a
    // finished piece.
    fd_ = -1;
}

std::optional<std::size_t> HttpBodyReader::read(char* buffer, std::size_t capacity) {
    if (error_) return std::nullopt;
    const auto& pieces = stream_->pieces();
    while (piece_ < pieces.size()) {
        const HttpBodyPiece& piece = pieces[piece_];
        // A finished piece and an empty one both have nothing left and are passed over, so the 0
        // that means the end is not returned between pieces.
        const std::uint64_t left = piece.size() - pieceOffset_;
        if (left == 0) {
            closeFile();
            ++piece_;
            pieceOffset_ = 0;
            continue;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
        if (!piece.file) {
            std::memcpy(buffer, piece.bytes.data() + pieceOffset_, want);
            pieceOffset_ += want;
            return want;
        }
        if (fd_ < 0 && !openFile(piece)) return std::nullopt;
        const std::size_t chunk = std::min(want, stream_->bufferSize());
        ssize_t got;
        do {
            // The offset is given with each read, so a reopened file needs no repositioning. A
            // range that starts at 1000 with 200 bytes already read continues at 1200.
            got = ::pread(fd_, buffer, chunk, static_cast<off_t>(piece.offset + pieceOffset_));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            error_ = bodyError(std::strerror(errno));
            return std::nullopt;
        }
        if (got == 0) {
            error_ = bodyError("the file is shorter than when the request was made");
            return std::nullopt;
        }
        pieceOffset_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    return 0;
}

bool HttpBodyReader::seek(std::uint64_t position) {
    // The position just past the last byte is allowed; the next read then returns 0.
    if (position > stream_->size()) return false;
    closeFile();
    error_.reset();
    const auto& pieces = stream_->pieces();
    piece_ = 0;
    // With pieces of 10, 0 and 20 bytes, position 15 lands 5 bytes into the third piece. A
    // position on a border goes to the start of the next piece that has bytes.
    while (piece_ < pieces.size() && position >= pieces[piece_].size()) {
        position -= pieces[piece_].size();
        ++piece_;
    }
    pieceOffset_ = position;
    return true;
}

} // namespace ov::platform
