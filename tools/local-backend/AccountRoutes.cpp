// Sign-in, user information, user metadata, token exchange and single sign-on.
#include "Backend.h"

#include <cctype>

namespace ov::localbackend {

namespace {

std::string formEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

} // namespace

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
        } else if (!account->passwordMatches(password)) {
            return Answer::failure("Invalid email or password.", 401);
        }
        b.ensureClearCredentials(*account);
        b.startSession(*account);
        return Answer::json(account->userJSON());
    });

    // The token comes as "authentication_token" (the default parameters) or as "token" (the
    // items of the browser's sign-in callback).
    backend.addRoute("GET", "/video/delivery/user_info", [](Backend& b, const Call& call) {
        const std::string tokenKey = call.params.contains("token") ? "token" : "authentication_token";
        Account* account = b.authenticated(call, tokenKey);
        if (!account) return Answer::failure("Invalid authentication token.", 401);
        return Answer::json({{"status", true},
                             {"user_name", account->firstName},
                             {"auth_token", call.param(tokenKey)},
                             {"user_email", account->email},
                             {"user_id", account->userID},
                             {"prof_pic", ""}});
    });

    backend.addRoute("POST", "/api/v1/me/ios/get_user_metadata", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::failure("Invalid authentication token.", 401);
        return Answer::json(
            {{"status", true}, {"notifications", {{"notification_unread", account->notificationUnreadCount}}}});
    });

    backend.addRoute("POST", "/api/user/token\\.json", [](Backend& b, const Call& call) {
        Account* account = b.accountByEmail(call.param("email"));
        if (!account || !account->apiKeyMatches(call.param("api_key"))) {
            return Answer::failure("Invalid API key.", 401);
        }
        account->setToken(b.newToken());
        return Answer::json({{"status", true}, {"auth_token", account->authenticationToken}});
    });

    backend.addRoute("POST", "/users/sign_in_with_sso", [](Backend& b, const Call& call) {
        std::string domain = call.param("domain");
        if (domain.empty()) return Answer::failure("Please enter your company domain.", 422);
        return Answer::json({{"status", true}, {"page_to_reload", b.baseURL + "sso/" + formEncoded(domain)}});
    });

    // The browser's part of the provider and single-sign-on flows: the page "signs in" the
    // browser account and sends the browser to the application's callback with its e-mail and
    // its token, as the product's pages do (and the application's "state" as well, when a test
    // asks for it). Tests fetch it and hand the address to the app.
    auto browserSignIn = [](Backend& b, const Call& call) {
        Account* account = b.accountByEmail(browserAccountEmail);
        if (!account) account = &b.createAccount(browserAccountEmail, b.newToken());
        b.ensureClearCredentials(*account);
        Answer answer;
        answer.status = 302;
        answer.location = "orbelvideo://signin?email=" + formEncoded(account->email) +
                          "&token=" + formEncoded(account->authenticationToken);
        if (b.echoSignInState && call.params.contains("state")) {
            answer.location += "&state=" + formEncoded(call.param("state"));
        }
        answer.contentType = "text/plain";
        return answer;
    };
    backend.addRoute("GET", "/users/auth/(google_oauth2|microsoft_v2_auth|salesforce|twitter|facebook)", browserSignIn);
    backend.addRoute("GET", "/sso/[^/]+", browserSignIn);
}

} // namespace ov::localbackend
