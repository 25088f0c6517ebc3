#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ov {

// The length in seconds of the media at a local file ("file://" address) or an http(s) address,
// read from its header; none for another address, a file that cannot be read, or a remote one
// that does not answer within `remoteTimeLimit`. It may take a while (a download of the header):
// not on the main thread.
std::optional<double> mediaDuration(const std::string& url);
inline constexpr std::chrono::milliseconds remoteTimeLimit{10000};

} // namespace ov
