// The processing-status record and the federated-token credentials, read from an answer object.
#include "FuzzInput.h"
#include "backend/AWSVideoProcessingStatus.h"
#include "platform/UntrustedText.h"
#include "upload/AWSCredentials.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = ov::platform::parseJsonAnswer(ov::fuzz::text(data, size));
    if (answer.outcome != ov::platform::JsonAnswer::Outcome::parsed) return 0;
    const auto status = ov::AWSVideoProcessingStatus::fromAnswer(answer.value);
    if (status.processingMessage.size() > 4 * 300) __builtin_trap(); // shown to the user
    (void)ov::AWSCredentials::fromJSON(answer.value);
    return 0;
}
