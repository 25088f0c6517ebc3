#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ov::platform {

// True for an http(s) address.
bool isWebAddress(const std::string& address);

// The length in seconds of the media at an http(s) address, read by FFmpeg from the start of the
// file (its header, and a few packets more when the header does not say). None when the address
// is not http(s), cannot be read, or does not answer within `timeLimit` (connecting, redirects and
// reading together). Only http, https and what they run on are opened: a file or playlist named
// by the answer is not followed to anything else. Blocks the calling thread: not the main one.
std::optional<double> remoteMediaDuration(const std::string& address, std::chrono::milliseconds timeLimit);

} // namespace ov::platform
