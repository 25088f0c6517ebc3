// The back end's answer rules: a reply with a declared media type and a status, turned into the
// completion's Response.
#include "FuzzInput.h"
#include "backend/Response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Field 1: Content-Type, field 2: status code, the rest: the body.
    const auto parts = ov::fuzz::fields(ov::fuzz::text(data, size), 3);
    ov::platform::HttpResult outcome;
    ov::platform::HttpResponse response;
    response.headers.emplace_back("Content-Type", parts[0]);
    response.statusCode = static_cast<long>(parts[1].size()) * 100; // 0, 100, 200, ...
    outcome.response = response;
    outcome.data = parts[2];
    int calls = 0;
    ov::AnswerRules::processResponse(outcome, [&calls](ov::Response<ov::Dictionary> answer) {
        ++calls;
        if (const auto* error = answer.result.error()) {
            // What the user would see: never longer than the excerpt allows.
            if (error->localizedDescription.size() > 4 * 300) __builtin_trap();
        }
    });
    if (calls > 1) __builtin_trap(); // a completion runs at most once
    return 0;
}
