#pragma once

#include <vector>

namespace ov {

// Turns an audio power in decibels into a meter level from 0 to 1 through a 400-entry table:
// -80 dB and below read 0, 0 dB and above read 1, and in between the level follows the square
// root of the amplitude rescaled to that range. All arithmetic is single precision.
class DecibalMeterLevel final {
public:
    DecibalMeterLevel();

    float level(float decibels) const;

    const float minDecibel = -80.0f;
    static constexpr int tableSize = 400;
    const float decibelResolution;
    const float scaleFactor;
    const std::vector<float>& decibelLookupTable() const { return decibelLookupTable_; }

private:
    std::vector<float> decibelLookupTable_;
};

} // namespace ov
