// The records decoded strictly from the template, music and virtual-background answers: a whole
// record or list, or a decoding error naming its key path; never a throw past the decoder.
#include "FuzzInput.h"
#include "backend/Audio.h"
#include "backend/JSONDecoding.h"
#include "backend/MediaLibraryRecords.h"
#include "backend/VideoTemplate.h"
#include "platform/UntrustedText.h"

#include <vector>

namespace {

template <typename T> void decodeWhole(const nlohmann::json& value) {
    const auto decoded = ov::JSONDecoding::decode<T>(value);
    if (const auto* error = decoded.error()) (void)error->toOVError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = ov::platform::parseJsonAnswer(ov::fuzz::text(data, size));
    if (answer.outcome != ov::platform::JsonAnswer::Outcome::parsed) return 0;
    const auto& value = answer.value;
    decodeWhole<ov::VideoTemplate>(value);
    decodeWhole<std::vector<ov::VideoTemplate>>(value);
    decodeWhole<std::vector<ov::Audio>>(value);
    decodeWhole<ov::VBGSearch>(value);
    decodeWhole<ov::VBGsetupModel>(value);
    if (value.is_object()) {
        for (const char* key : {"video_template_cards", "data", "libraries"}) {
            const auto found = value.find(key);
            if (found != value.end()) decodeWhole<std::vector<ov::VideoTemplate>>(*found);
        }
    }
    return 0;
}
