// The object store's XML answers (errors, upload ids, completion results).
#include "FuzzInput.h"
#include "platform/objectstore/XmlAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = ov::platform::XmlAnswer::parse(std::string(ov::fuzz::text(data, size)));
    for (const char* name : {"Code", "Message", "UploadId", "ETag", "Key"}) (void)answer.value(name);
    (void)answer.isCompletedUpload();
    return 0;
}
