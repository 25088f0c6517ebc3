#pragma once

#include <optional>
#include <string>

namespace ov {

// The length in seconds of the media at a local file ("file://" address) or an http(s) address,
// read from its header; none for another address or a file that cannot be read. It may take a
// while (a download of the header): not on the main thread.
std::optional<double> mediaDuration(const std::string& url);

} // namespace ov
