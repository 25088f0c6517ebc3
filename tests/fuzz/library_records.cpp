// The records read from the back end's library answers (videos, previews with their pages,
// landing pages, contacts, in-app notifications) and the signed-in user with its metadata.
#include "FuzzInput.h"
#include "backend/Notifications.h"
#include "backend/SalesPage.h"
#include "backend/User.h"
#include "backend/Video.h"
#include "backend/VideoPreview.h"
#include "platform/UntrustedText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = ov::platform::parseJsonAnswer(ov::fuzz::text(data, size));
    if (answer.outcome != ov::platform::JsonAnswer::Outcome::parsed) return 0;
    const auto& value = answer.value;
    (void)ov::Video::fromJSON(value);
    (void)ov::VideoPreview::fromJSON(value);
    (void)ov::SalesPage::fromJSON(value);
    (void)ov::Contact::fromJSON(value);
    (void)ov::Notifications::fromJSON(value).typeName();
    (void)ov::MetaData::fromDictionary(value);
    if (auto user = ov::User::decode(value)) (void)user->encode();
    return 0;
}
