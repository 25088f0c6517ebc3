#pragma once

#include "Library.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace ov::localbackend {

// One request as the back end received it; `params` merges the query and a form or JSON body
// (the body wins), the way the real back end reads them.
struct Call {
    std::string method;
    std::string path;
    std::string query; // raw, as sent
    std::string body;  // raw, as sent
    std::map<std::string, std::string> headers;
    nlohmann::json params = nlohmann::json::object();
    std::smatch* match = nullptr; // captures of the route's path pattern

    std::string param(const std::string& key) const;
};

// What a handler answers.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::string location;       // a redirection's target
    std::filesystem::path file; // a movie to send as the body instead (with byte ranges)

    static Answer json(const nlohmann::json& value, int status = 200);
    // The back end's failure answer: {"status": false, "code": code, "message": message}.
    static Answer failure(const std::string& message, int code, int status = 200);
    // The failure of a request without a valid e-mail and token.
    static Answer unauthorised() { return failure("Invalid authentication token.", 401); }
};

// A whole number written in decimal, in range, or none.
std::optional<long long> wholeNumber(const std::string& text);

// A canned answer for one method and path, set by a test.
struct Script {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    int delayMs = 0;
    bool drop = false; // close the connection without answering
    int times = -1;    // how many requests it answers; -1 for all
};

// The account the browser's provider and single-sign-on pages sign in (made on first use).
inline const std::string browserAccountEmail = "browser.user@example.com";

struct Account {
    std::string email;
    // The password, the token and the API key are kept as digests (Credentials.h), the way they
    // are stored; the token and the key are also known in clear while this process made them, to
    // hand them out again at a sign-in (after a restart a sign-in makes new ones).
    std::string passwordDigest; // empty: no password signs in
    std::string authenticationToken;
    std::string tokenDigest;
    std::string apiKey;
    std::string apiKeyDigest;
    std::string firstName;
    long long userID = 0;
    int notificationUnreadCount = 0;
    // The in-app notifications, newest first, and this installation's push token.
    nlohmann::json notifications = nlohmann::json::array();
    std::string pushToken;

    void setPassword(const std::string& password);
    bool passwordMatches(const std::string& password) const;
    void setToken(const std::string& token);
    bool tokenMatches(const std::string& token) const;
    void setAPIKey(const std::string& key);
    bool apiKeyMatches(const std::string& key) const;

    nlohmann::json userJSON() const;
};

class StateStore;
class MediaWorks;

// The back end: routes, accounts, libraries, canned answers and the request log. Handlers run on
// the server's threads; everything here is guarded by one mutex. With a store (`openStore`) what
// the users made (accounts, tokens, videos, scripts, notifications, operations) is written to it
// after every request and before its answer; canned answers and the log stay in memory.
class Backend {
public:
    using Handler = std::function<Answer(Backend&, const Call&)>;

    Backend();
    ~Backend();

    // Loads the state kept in `folder` and keeps it there from now on. False with `error` when the
    // folder or its database cannot be used.
    bool openStore(const std::filesystem::path& folder, std::string& error);
    // The port the back end listened on last (kept in its store), and remembering this one.
    std::optional<int> lastPort();
    void rememberPort(int port);

    void addRoute(const std::string& method, const std::string& pathPattern, Handler handler);

    // Under the lock, for handlers.
    Account* accountByEmail(const std::string& email);
    // The account named by the request's e-mail and token (`tokenKey`), or none. A match also
    // begins the back end's session with that account.
    Account* authenticated(const Call& call, const std::string& tokenKey = "authentication_token");
    // The account a request acts for: the one its e-mail and token name when it carries any
    // (none when they do not match), else the account of the session, as the product's back end
    // knows its client by the session that its sign-in began (some requests are sent without
    // any parameter: the delete, the title, the landing page, the script list). The session is
    // the account whose sign-in or credentials came last; there is none before.
    Account* caller(const Call& call);
    void startSession(const Account& account);
    // The account of the session (the application's signed-in user), or none.
    Account* sessionAccount() { return sessionEmail_.empty() ? nullptr : accountByEmail(sessionEmail_); }
    Account& createAccount(const std::string& email, const std::string& password);
    // A signed-in account's token and API key, made anew when only their digests are known.
    void ensureClearCredentials(Account& account);
    std::string newToken();
    std::string baseURL;
    // Makes the videos' movies; none when the back end makes none.
    MediaWorks* media = nullptr;
    // Queues the making of a movie (under the lock).
    void addMediaJob(nlohmann::json job);
    // Whether the browser's sign-in pages send the application's "state" back in the callback
    // (the product's web pages do not; a test of the application's state check turns it on).
    bool echoSignInState = false;
    // The users' videos and the shared media library.
    Library library;
    // The users' teleprompter scripts by e-mail, in the order they were made.
    std::map<std::string, std::vector<nlohmann::json>> teleprompterScripts;
    long long nextScriptID = 1;

    // Runs `work` under the lock the handlers run under (for the admin interface and the media
    // jobs); what it changed is stored before the lock is given back.
    template <typename Work> auto withLock(Work work) {
        std::lock_guard lock(mutex_);
        struct Persist {
            Backend& backend;
            ~Persist() { backend.persist(); }
        } persist{*this};
        return work(*this);
    }
    // Writes what changed to the store (under the lock); false when it could not be written.
    bool persist();

    // Admin operations.
    void addScript(const std::string& method, const std::string& path, Script script);
    nlohmann::json requestLog();
    void clearLog();
    void reset();

    // Serves one request of the product's interface.
    void serve(const httplib::Request& request, httplib::Response& response);

private:
    friend class StateStore;
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::optional<Script> takeScript(const std::string& method, const std::string& path);

    std::recursive_mutex mutex_;
    std::vector<Route> routes_;
    std::map<std::pair<std::string, std::string>, std::deque<Script>> scripts_;
    std::vector<nlohmann::json> log_;
    std::vector<Account> accounts_;
    std::string sessionEmail_;
    unsigned long long tokenCounter_ = 0;
    std::unique_ptr<StateStore> store_;
};

// The areas of the interface, one file each.
void addAccountRoutes(Backend& backend);
void addUploadRoutes(Backend& backend);
void addLibraryRoutes(Backend& backend);
void addTemplateRoutes(Backend& backend);
void addMusicRoutes(Backend& backend);
void addNotificationRoutes(Backend& backend);
void addScriptRoutes(Backend& backend);
void addPageRoutes(Backend& backend);

// The bucket named for uploads and imports: the one the local object store of ./run.sh serves
// (OV_LOCAL_S3_BUCKET, else "ov-local-recordings").
std::string uploadBucket();
// Adds a rendered video to the library of the account with `email` (the admin interface).
nlohmann::json addLibraryVideo(Backend& backend, const nlohmann::json& video);

} // namespace ov::localbackend
