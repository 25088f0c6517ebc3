/*
 * Computes the square-root curve once, in the constructor, so that level costs only a
 * multiplication and a lookup.
 */
#include "capture/DecibalMeterLevel.h"

#include <algorithm>
#include <cmath>

namespace ov {

// Members are initialised in declaration order: minDecibel must stay declared before
// decibelResolution, and that before scaleFactor.
DecibalMeterLevel::DecibalMeterLevel()
    : decibelResolution(minDecibel / static_cast<float>(tableSize - 1)),
      scaleFactor(1.0f / decibelResolution),
      decibelLookupTable_(tableSize, 0.0f) {
    // 0.0001 is the amplitude of the -80 dB floor; 1.0001 stands for 1 / (1 - 0.0001).
    const float minAmplitude = 0.0001f;
    for (int i = 0; i < tableSize; ++i) {
        const float decibels = static_cast<float>(i) * decibelResolution;
        const float amplitude = std::pow(10.0f, decibels * 0.05f);
        const float adjusted = (amplitude - minAmplitude) * 1.0001f;
        // Rounding can push the -80 dB entry just below zero, where the root would be NaN.
        decibelLookupTable_[static_cast<std::size_t>(i)] = std::sqrt(std::max(adjusted, 0.0f));
    }
}

float DecibalMeterLevel::level(float decibels) const {
    if (!(decibels >= minDecibel)) { // also NaN
        return 0.0f;
    }
    if (decibels >= 0.0f) {
        return 1.0f;
    }
    // Both factors are negative: -20 dB times about -4.99 gives 99.75, so entry 99, a level of
    // about 0.319.
    const auto index = static_cast<int>(decibels * scaleFactor); // toward zero
    return decibelLookupTable_[static_cast<std::size_t>(std::min(std::max(index, 0), tableSize - 1))];
}

} // namespace ov
