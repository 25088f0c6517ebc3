// Sign-in, user information, user metadata, token exchange and single sign-on.
#include "Backend.h"

namespace ov::localbackend {

void addAccountRoutes(Backend& backend) {
    // A local account is created at its first sign-in, so ./run.sh can sign in with any
    // e-mail address; a known address needs its password.
    backend.addRoute("POST", "/api/sign_in\\.json", [](Backend& b, const Call& call) {
        std::string email = call.param("email");
        std::string password = call.param("password");
        if (email.empty() || password.empty()) {
            return Answer::failure("Please enter your email and password.", 422);
        }
        Account* account = b.accountByEmail(email);
        if (!account) {
            account = &b.createAccount(email, password);
        } else if (account->password != password) {
            return Answer::failure("Invalid email or password.", 401);
        }
        return Answer::json(account->userJSON());
    });

    backend.addRoute("GET", "/video/delivery/user_info", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::failure("Invalid authentication token.", 401);
        auto user = account->userJSON();
        user.erase("api_key");
        user["status"] = true;
        return Answer::json(user);
    });

    backend.addRoute("POST", "/api/v1/me/ios/get_user_metadata", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::failure("Invalid authentication token.", 401);
        return Answer::json(
            {{"status", true}, {"notifications", {{"notification_unread", account->notificationUnreadCount}}}});
    });

    backend.addRoute("POST", "/api/user/token\\.json", [](Backend& b, const Call& call) {
        Account* account = b.accountByEmail(call.param("email"));
        if (!account || call.param("api_key").empty() || account->apiKey != call.param("api_key")) {
            return Answer::failure("Invalid API key.", 401);
        }
        account->authenticationToken = b.newToken();
        return Answer::json({{"status", true}, {"auth_token", account->authenticationToken}});
    });

    backend.addRoute("POST", "/users/sign_in_with_sso", [](Backend& b, const Call& call) {
        std::string domain = call.param("domain");
        if (domain.empty()) return Answer::failure("Please enter your company domain.", 422);
        return Answer::json({{"status", true}, {"page_to_reload", b.baseURL + "sso/" + domain}});
    });
}

} // namespace ov::localbackend
