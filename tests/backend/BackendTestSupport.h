#pragma once

#include "backend/UserManager.h"

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <string>

namespace ov::test {

// Keychain items of this test process live under their own service, so tests running in
// parallel against one keyring never see each other's items.
inline std::string useUniqueKeychainService() {
    static std::atomic<int> counter{0};
    std::string service = "org.orbelvideo.test." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    setenv("OV_APP_IDENTIFIER", service.c_str(), 1);
    return service;
}

// Makes the user with this e-mail and token the signed-in one (the default parameters of every
// request carry them).
inline void signInAs(const std::string& email, const std::string& token) {
    User user;
    user.email = email;
    user.authToken = token;
    UserManager::shared().setCurrentUser(user);
}

// The keyring started by tests/services/keyring.sh.
inline bool keyringAvailable() { return std::getenv("OV_TEST_KEYRING") != nullptr; }

} // namespace ov::test
