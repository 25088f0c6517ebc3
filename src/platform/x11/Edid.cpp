/*
 * Decodes the first 128 bytes of a monitor's EDID into an Edid. The header and checksum are
 * verified before a field is read, and a failure there gives nothing at all, while a zero serial
 * number or a missing name only leaves that field empty.
 */
#include "platform/x11/Edid.h"

#include <array>
#include <numeric>

namespace ov::platform {

std::optional<Edid> Edid::parse(const std::vector<std::uint8_t>& b) {
    static constexpr std::array<std::uint8_t, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (b.size() < 128 || !std::equal(header.begin(), header.end(), b.begin())) {
        return std::nullopt;
    }
    if (std::accumulate(b.begin(), b.begin() + 128, 0u) % 256 != 0) {
        return std::nullopt;
    }
    Edid e;
    // Big-endian, unlike the product and serial numbers. Bytes 0x10 0xAC give 0x10AC, whose
    // five-bit groups 4, 5 and 12 spell DEL; a group outside 1 to 26 adds no letter.
    e.vendorID = (b[8] << 8) | b[9];
    for (int shift : {10, 5, 0}) {
        const int letter = (e.vendorID >> shift) & 0x1F;
        if (letter >= 1 && letter <= 26) {
            e.vendorCode += static_cast<char>('A' + letter - 1);
        }
    }
    e.productID = b[10] | (b[11] << 8);
    const std::uint32_t serial = static_cast<std::uint32_t>(b[12]) | (static_cast<std::uint32_t>(b[13]) << 8) |
                                 (static_cast<std::uint32_t>(b[14]) << 16) | (static_cast<std::uint32_t>(b[15]) << 24);
    if (serial != 0) {
        e.serialNumber = serial;
    }
    // Four 18-byte descriptors; a display descriptor starts with three zero bytes and its tag.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        if (b[offset] != 0 || b[offset + 1] != 0 || b[offset + 2] != 0 || b[offset + 3] != 0xFC) {
            continue;
        }
        std::string name;
        // The text has at most 13 bytes and ends early at a line feed, so the padding after it is
        // not read.
        for (std::size_t i = offset + 5; i < offset + 18 && b[i] != 0x0A; ++i) {
            name += static_cast<char>(b[i] >= 0x20 && b[i] < 0x7F ? b[i] : '?');
        }
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        if (!name.empty()) {
            e.productName = name;
        }
    }
    return e;
}

} // namespace ov::platform
