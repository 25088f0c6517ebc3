// Share addresses, the copy-link snippet and the signed-in page addresses, built from the back
// end's addresses and tokens and the user's e-mail.
#include "FuzzInput.h"
#include "backend/SharableLinkBuilder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("OV_WEB_APP_HOST", "https://app.example.test", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fields: address, token, thumbnail, e-mail, authentication token, asset id text.
    const auto f = ov::fuzz::fields(ov::fuzz::text(data, size), 6);
    (void)ov::SharableLinkBuilder::shareURL(f[0], f[1]);
    (void)ov::SharableLinkBuilder::copyLinkHTML(f[2], f[0]);
    ov::User user;
    user.email = f[3];
    user.authToken = f[4];
    std::uint64_t asset = 0;
    for (char c : f[5]) asset = asset * 31 + static_cast<unsigned char>(c); // any 64-bit value
    (void)ov::ProductURLBuilder::productVideoURL(static_cast<std::int64_t>(asset), user,
                                                 !f[5].empty() && (f[5][0] & 1) != 0);
    (void)ov::ProductURLBuilder::productLibraryURL(user);
    return 0;
}
