#pragma once

#include "backend/Response.h"
#include "backend/UserManager.h"
#include "backend/VideoLibraryRequestManager.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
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

// Points the application at `backend` with a keychain service and user manager of its own; the
// account with this e-mail and token is created there and signed in (on the back end too: its
// session is with that account).
inline void useBackendAs(LocalBackend& backend, const std::string& email, const std::string& token) {
    backend.useAsBackend();
    useUniqueKeychainService();
    UserManager::resetShared();
    backend.addAccount({{"email", email}, {"authentication_token", token}});
    backend.beginSession(email);
    signInAs(email, token);
}

// Points the application at `backend` with a keychain service and user manager of its own, and
// nobody signed in.
inline void useBackendSignedOut(LocalBackend& backend) {
    useUniqueKeychainService();
    backend.useAsBackend();
    UserManager::resetShared();
    UserManager::shared().setCurrentUser(std::nullopt);
}

// Signs out and lets the user manager's writes (which read the settings) finish before the
// back end's address is forgotten.
inline void forgetBackend() {
    UserManager::shared().setCurrentUser(std::nullopt);
    UserManager::resetShared();
    unsetenv("OV_BACKEND_URL");
}

// Starts a request with a completion that stores its answer, and waits for it (a failure with an
// empty error when none came).
template <typename T, typename Start> Response<T> waitForAnswer(Start start) {
    std::optional<Response<T>> answer;
    start([&answer](Response<T> r) { answer = std::move(r); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    if (answer) return std::move(*answer);
    return Response<T>{Result<T>::failure(OVError()), std::nullopt, Dictionary::object(), std::nullopt};
}

// A test against its own local back end, with the account of `email` and `token` created there
// and signed in; `wait` starts a request and waits for its answer.
class SignedInBackendTest : public ::testing::Test {
protected:
    SignedInBackendTest(std::string email, std::string token) : email_(std::move(email)), token_(std::move(token)) {}
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        useBackendAs(backend, email_, token_);
        // What an earlier test's back end named stays in the process: this one names its own.
        VideoLibraryRequestManager::forgetDefaultCategory();
    }
    void TearDown() override { unsetenv("OV_BACKEND_URL"); }

    template <typename T, typename Start> Response<T> wait(Start start) { return waitForAnswer<T>(start); }

    LocalBackend backend;

private:
    std::string email_, token_;
};

// The keyring started by tests/services/keyring.sh.
inline bool keyringAvailable() { return std::getenv("OV_TEST_KEYRING") != nullptr; }

} // namespace ov::test
