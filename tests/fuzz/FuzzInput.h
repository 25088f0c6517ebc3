#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov::fuzz {

// The fuzzer's bytes as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The bytes cut at every NUL into fields (a missing field is empty), so one input carries
// several values: a status and a body, an address and a token.
inline std::vector<std::string> fields(std::string_view bytes, std::size_t count) {
    std::vector<std::string> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto end = i + 1 == count ? std::string_view::npos : bytes.find('\0');
        out[i] = std::string(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return out;
}

} // namespace ov::fuzz
