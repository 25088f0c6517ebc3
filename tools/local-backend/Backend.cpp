/*
 * Turns each HTTP request into a Call, answers it from a canned script or the first matching
 * route, and holds the accounts, session and log that handlers work on. A request is logged first,
 * then offered to the scripts, and only then run through a route under the mutex, with the state
 * stored before the answer is filled in. The mutex is recursive because handlers and reset() call
 * methods that lock it again. Lookups by e-mail return pointers into the account vector, so the
 * session keeps an e-mail and not a pointer. Without an opened store the same paths run purely in
 * memory.
 */
#include "Backend.h"

#include "Credentials.h"
#include "Media.h"
#include "StateStore.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ov::localbackend {

namespace {

// Returns -1 for anything but a hexadecimal digit, which percentDecode uses to tell a real escape
// from a stray percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form text: "%2B" becomes 2 * 16 + 11 = 43, a plus sign, while a bare "+" becomes a
// space. A percent sign without two hexadecimal digits after it, such as in "100%", is kept as it
// stands.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Form text into parameters; "key[]" repeated becomes an array, "a[b]" a nested object.
void addFormPairs(const std::string& text, nlohmann::json& params) {
    size_t start = 0;
    // The bound includes text.size(), so empty text makes one pass with an empty pair; the last
    // pair sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // Splitting comes before decoding, so an encoded "&" or "=" stays part of its key or
            // value. Without "=", eq is npos: the whole pair is the key and the value is empty.
            std::string key = percentDecode(pair.substr(0, eq));
            std::string value = eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1));
            if (key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0) {
                auto& list = params[key.substr(0, key.size() - 2)];
                // A plain value already stored under this name gives way to the array; an existing
                // array is kept, so "id[]=1&id[]=2" collects both values.
                if (!list.is_array()) list = nlohmann::json::array();
                list.push_back(value);
            } else if (auto open = key.find('['); open != std::string::npos && key.back() == ']') {
                auto& object = params[key.substr(0, open)];
                if (!object.is_object()) object = nlohmann::json::object();
                // For "a[b]" the size is 4 and open is 1, so the inner key is substr(2, 1), "b".
                object[key.substr(open + 1, key.size() - open - 2)] = value;
            } else {
                params[key] = value;
            }
        }
        start = end + 1;
    }
}

// Packs three bytes into 24 bits and writes them as four 6-bit letters, padding a short last group
// with "=". The single byte "A" (0x41) gives 0x410000, whose first two groups are both 16, so the
// result is "QQ==".
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(value >> 18) & 63]);
        out.push_back(alphabet[(value >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[value & 63] : '=');
    }
    return out;
}

// Closes the connection a request came on without an answer: the client sees it dropped.
void dropConnection(const httplib::Request& request) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        int fd = atoi(entry->d_name);
        // Skips the standard streams, and also the entries "." and "..", for which atoi gives 0.
        if (fd <= 2) continue;
        sockaddr_in local{}, peer{};
        socklen_t localLength = sizeof(local), peerLength = sizeof(peer);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.sin_family != AF_INET) {
            continue;
        }
        if (ntohs(local.sin_port) == request.local_port && ntohs(peer.sin_port) == request.remote_port) {
            // A linger time of zero makes the later close discard unsent data instead of waiting
            // for it. The descriptor is only shut down here, not closed, because the HTTP library
            // still owns it.
            linger off{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
            shutdown(fd, SHUT_RDWR);
        }
    }
    closedir(dir);
}

// Sends a file a piece at a time as it is read (the library answers byte ranges from it).
void sendFile(const std::filesystem::path& path, const std::string& contentType, httplib::Response& response) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) ::close(fd);
        response.status = 404;
        response.set_content(R"({"status":false,"code":404,"message":"Video not found."})", "application/json");
        return;
    }
    // The content provider runs after this function has returned, so the descriptor is shared with
    // the lambda and closed when its last copy goes.
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    response.set_content_provider(static_cast<std::size_t>(info.st_size), contentType,
                                  [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      char buffer[64 * 1024];
                                      const auto wanted = std::min(length, sizeof buffer);
                                      // pread takes the offset the library asks for and leaves no
                                      // file position to keep in step. At most 64 KiB goes out per
                                      // call; the library calls again for the rest.
                                      const auto read = ::pread(*file, buffer, wanted, static_cast<off_t>(offset));
                                      // An error, or a file that has become shorter than the size
                                      // announced above, ends the transfer.
                                      if (read <= 0) return false;
                                      return sink.write(buffer, static_cast<std::size_t>(read));
                                  });
}

} // namespace

// A variable that is set but empty counts as unset.
std::string uploadBucket() {
    const char* bucket = std::getenv("OV_LOCAL_S3_BUCKET");
    return bucket && *bucket ? bucket : "ov-local-recordings";
}

// A missing key gives an empty string, so handlers can't tell it from an empty value here. A JSON
// body keeps its types, so a non-string comes back as its JSON text: 5 as "5", true as "true".
std::string Call::param(const std::string& key) const {
    auto it = params.find(key);
    if (it == params.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

Answer Answer::json(const nlohmann::json& value, int status) {
    return {status, value.dump(), "application/json; charset=utf-8", {}, {}};
}

// The code goes into the JSON body and is separate from the HTTP status: failure(message, 401) is
// sent with HTTP status 200 unless a status is passed too.
Answer Answer::failure(const std::string& message, int code, int status) {
    return json({{"status", false}, {"code", code}, {"message", message}}, status);
}

// The namespace is spelled out because the member passwordDigest hides the function of the same
// name.
void Account::setPassword(const std::string& password) { passwordDigest = localbackend::passwordDigest(password); }

bool Account::passwordMatches(const std::string& password) const {
    return localbackend::passwordMatches(passwordDigest, password);
}

// Text and digest change together. Matching uses the digest alone, so the previous token stops
// working at once.
void Account::setToken(const std::string& token) {
    authenticationToken = token;
    tokenDigest = secretDigest(token);
}

bool Account::tokenMatches(const std::string& token) const { return secretMatches(tokenDigest, token); }

void Account::setAPIKey(const std::string& key) {
    apiKey = key;
    apiKeyDigest = secretDigest(key);
}

bool Account::apiKeyMatches(const std::string& key) const { return secretMatches(apiKeyDigest, key); }

// Hands out the clear token and key, which are empty when only their digests are known;
// ensureClearCredentials has to run first.
nlohmann::json Account::userJSON() const {
    return {{"first_name", firstName}, {"email", email},
            {"user_id", userID},       {"authentication_token", authenticationToken},
            {"image_url", ""},         {"api_key", apiKey}};
}

// Defined here, where StateStore is a complete type, since the unique_ptr member needs that to
// destroy it.
Backend::Backend() = default;
Backend::~Backend() = default;

bool Backend::openStore(const std::filesystem::path& folder, std::string& error) {
    std::lock_guard lock(mutex_);
    auto store = StateStore::open(folder, error);
    // The store is adopted only after a successful load, so persist() can't write to one whose
    // content was not read.
    if (!store || !store->load(*this, error)) return false;
    store_ = std::move(store);
    return true;
}

std::optional<int> Backend::lastPort() {
    std::lock_guard lock(mutex_);
    return store_ ? store_->lastPort() : std::nullopt;
}

void Backend::rememberPort(int port) {
    std::lock_guard lock(mutex_);
    if (store_) store_->rememberPort(port);
}

// Having no store counts as success, so a memory-only back end answers normally.
bool Backend::persist() {
    std::lock_guard lock(mutex_);
    if (!store_) return true;
    std::string error;
    if (store_->save(*this, error)) return true;
    std::cerr << "ov-local-backend: the state could not be stored: " << error << std::endl;
    return false;
}

void Backend::addMediaJob(nlohmann::json job) {
    std::lock_guard lock(mutex_);
    library.addMediaJob(std::move(job));
    if (media) media->wake();
}

// Registration order matters: serve() takes the first route that fits. The pattern has to match
// the whole path, not just a part of it.
void Backend::addRoute(const std::string& method, const std::string& pathPattern, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({method, std::regex(pathPattern), std::move(handler)});
}

// Compares exactly, including case. The pointer is into accounts_, so it must not be kept across
// createAccount(), which may move the elements, or reset().
Account* Backend::accountByEmail(const std::string& email) {
    for (auto& account : accounts_) {
        if (account.email == email) return &account;
    }
    return nullptr;
}

Account* Backend::authenticated(const Call& call, const std::string& tokenKey) {
    Account* account = accountByEmail(call.param("email"));
    std::string token = call.param(tokenKey);
    if (!account || !account->tokenMatches(token)) return nullptr;
    startSession(*account);
    return account;
}

Account* Backend::caller(const Call& call) {
    for (const char* key : {"email", "authentication_token", "auth_token", "token"}) {
        // The presence of a key decides, even with an empty value: a request with "email=" is
        // checked by its credentials and does not fall back to the session.
        if (call.params.contains(key)) return authenticated(call);
    }
    return sessionEmail_.empty() ? nullptr : accountByEmail(sessionEmail_);
}

void Backend::startSession(const Account& account) { sessionEmail_ = account.email; }

// Does not look for an existing account with this address; callers check with accountByEmail
// first. The reference is valid until accounts_ grows again or is cleared.
Account& Backend::createAccount(const std::string& email, const std::string& password) {
    Account account;
    account.email = email;
    account.setPassword(password);
    // Without an "@", find gives npos and the whole text becomes the first name.
    account.firstName = email.substr(0, email.find('@'));
    account.userID = static_cast<long long>(accounts_.size()) + 1;
    account.setToken(newToken());
    account.setAPIKey("key-" + newToken());
    accounts_.push_back(account);
    return accounts_.back();
}

// Making a new token or key replaces its digest, so the one handed out earlier no longer matches.
// Values still known in clear are left alone.
void Backend::ensureClearCredentials(Account& account) {
    if (account.authenticationToken.empty()) account.setToken(newToken());
    if (account.apiKey.empty()) account.setAPIKey("key-" + newToken());
}

std::string Backend::newToken() { return randomHex(10) + std::to_string(++tokenCounter_); }

void Backend::addScript(const std::string& method, const std::string& path, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[{method, path}].push_back(std::move(script));
}

// Needs the lock held by the caller. Scripts for one method and exact path queue up and the front
// one answers until used up: with times 2 the first take leaves 1 and the second removes it. A
// count of zero or below is never lowered, so that script stays in front of later ones.
std::optional<Script> Backend::takeScript(const std::string& method, const std::string& path) {
    auto it = scripts_.find({method, path});
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    // A copy, because pop_front below may destroy the queued script.
    Script script = it->second.front();
    if (script.times > 0 && --it->second.front().times == 0) {
        it->second.pop_front();
    }
    return script;
}

nlohmann::json Backend::requestLog() {
    std::lock_guard lock(mutex_);
    return nlohmann::json(log_);
}

void Backend::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::optional<long long> wholeNumber(const std::string& text) {
    // strtoll would turn empty text into 0 with end at the terminator, which would pass the check
    // below.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Trailing characters reject the text, as in "12a"; 9223372036854775808, one above the largest
    // long long, is rejected by ERANGE.
    if (*end != '\0' || errno == ERANGE) return std::nullopt;
    return value;
}

// Routes, the open store, baseURL and the token counter are kept, so the back end goes on serving;
// the emptied state is then written to the store.
void Backend::reset() {
    std::lock_guard lock(mutex_);
    log_.clear();
    scripts_.clear();
    accounts_.clear();
    library = Library();
    teleprompterScripts.clear();
    nextScriptID = 1;
    echoSignInState = false;
    sessionEmail_.clear();
    persist();
}

void Backend::serve(const httplib::Request& request, httplib::Response& response) {
    Call call;
    call.method = request.method;
    call.path = request.path;
    auto question = request.target.find('?');
    call.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    call.body = request.body;
    for (const auto& [name, value] : request.headers) {
        // The HTTP library adds the connection's addresses and ports as headers of its own; the
        // client did not send them, so they stay out of the log.
        if (name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0) continue;
        call.headers[name] = value;
    }
    addFormPairs(call.query, call.params);
    // Bodies come as form text or as JSON text, both declared as a form.
    auto json = nlohmann::json::parse(call.body, nullptr, false);
    // Parsing without exceptions yields a discarded value for non-JSON text, which is not an
    // object, so such a body is read as form text. The query was added before, so body values
    // replace query values of the same name.
    if (!call.body.empty() && json.is_object()) {
        for (auto& [key, value] : json.items()) call.params[key] = value;
    } else {
        addFormPairs(call.body, call.params);
    }

    // A multipart body arrives parsed (its raw bytes are not kept): its fields are parameters
    // too, and the log lists its parts by name (contents in Base64: they may be any bytes).
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& [name, part] : request.files) {
        parts.push_back({{"name", name},
                         {"filename", part.filename},
                         {"contentType", part.content_type},
                         {"contentBase64", base64(part.content)}});
        // A part with a file name is only logged and does not become a parameter.
        if (part.filename.empty()) call.params[name] = part.content;
    }

    std::optional<Script> script;
    {
        std::lock_guard lock(mutex_);
        // Logged before any answer is chosen, so scripted, dropped and unrouted requests show up
        // too.
        log_.push_back({{"method", call.method},
                        {"path", call.path},
                        {"query", call.query},
                        {"body", call.body},
                        {"parts", parts},
                        {"headers", call.headers}});
        script = takeScript(call.method, call.path);
    }
    if (script) {
        // The lock has been released by now, so a delayed answer does not hold up other requests.
        if (script->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->delayMs));
        if (script->drop) {
            dropConnection(request);
            return;
        }
        response.status = script->status;
        response.set_content(script->body, script->contentType.c_str());
        return;
    }

    // Held through the handler and persist(), so no other request sees or changes the state
    // between a change and its storing.
    std::lock_guard lock(mutex_);
    for (auto& route : routes_) {
        std::smatch match;
        if (route.method == call.method && std::regex_match(call.path, match, route.pattern)) {
            // The captures live on this stack frame and refer to call.path, so a handler must not
            // keep them after it returns.
            call.match = &match;
            Answer answer = route.handler(*this, call);
            // Nothing is answered that a crash right after could lose.
            if (!persist()) answer = Answer::failure("The back end could not store the change.", 500, 500);
            if (!answer.location.empty()) response.set_header("Location", answer.location);
            if (!answer.file.empty()) {
                // (The status stays unset: the library answers 200, or 206 for a byte range.)
                sendFile(answer.file, answer.contentType, response);
                return;
            }
            response.status = answer.status;
            response.set_content(answer.body, answer.contentType.c_str());
            return;
        }
    }
    // Reached for an unknown path and also for a known path with another method. Unlike most
    // handler failures, this one carries 404 as its HTTP status.
    Answer missing =
        Answer::json({{"status", false}, {"message", "No route for " + call.method + " " + call.path}}, 404);
    response.status = missing.status;
    response.set_content(missing.body, missing.contentType.c_str());
}

} // namespace ov::localbackend
