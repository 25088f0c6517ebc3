#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ov::platform {

// The system's secret store (the Secret Service over D-Bus: GNOME Keyring, KWallet, ...),
// holding generic-password items identified by (service, account). Four operations, each
// with a status. There is no clear-text fallback: without a secret service every operation
// answers `noSecretService`, and so does a call the service has not answered within the time
// limit (a hung or prompting keyring never blocks the caller for longer). Thread-safe; the
// calls are synchronous, one at a time.
class Keychain final {
public:
    enum class Status { success, itemNotFound, noSecretService, failed };

    struct Lookup {
        Status status = Status::failed;
        std::optional<std::string> data; // the item's bytes when found
        std::string message;             // the secret service's error text on failure
    };

    struct Outcome {
        Status status = Status::failed;
        std::string message;
    };

    static Lookup find(const std::string& service, const std::string& account);
    // Replaces the data of an existing item (`itemNotFound` when there is none).
    static Outcome update(const std::string& service, const std::string& account, const std::string& data);
    static Outcome add(const std::string& service, const std::string& account, const std::string& data);
    static Outcome remove(const std::string& service, const std::string& account);

    static constexpr std::chrono::milliseconds defaultCallTimeLimit{5000};
    // How long one call may wait for the secret service (tests shorten it).
    static void setCallTimeLimit(std::chrono::milliseconds limit);
};

} // namespace ov::platform
