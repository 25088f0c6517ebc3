#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// What a monitor's EDID block says about it.
struct Edid {
    int vendorID = 0;                          // the three-letter manufacturer code, packed (bytes 8-9)
    int productID = 0;                         // bytes 10-11, little-endian
    std::optional<std::uint32_t> serialNumber; // bytes 12-15; absent when zero
    std::optional<std::string> productName;    // the monitor name descriptor (0xFC)
    std::string vendorCode;                    // "DEL", "SAM", ...

    // Nothing when the bytes are not an EDID block (short, wrong header or checksum).
    static std::optional<Edid> parse(const std::vector<std::uint8_t>& bytes);
};

} // namespace ov::platform
