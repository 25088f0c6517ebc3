#pragma once

#include "backend/UserManager.h"

namespace ov::test {

// Signs a test user in (with a token) or everybody out, its keychain items written or removed
// before it returns.
inline void setSignedIn(bool signedIn) {
    auto& users = UserManager::shared();
    if (signedIn) {
        User user;
        user.email = "someone@example.test";
        user.userID = 7;
        user.authToken = "token";
        users.setCurrentUser(user);
    } else {
        users.setCurrentUser(std::nullopt);
    }
    users.waitForPendingWrites();
}

} // namespace ov::test
