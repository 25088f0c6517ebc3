#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ov::test {

// One local back end (tools/local-backend) for one test: started as a child process on a free
// loopback port, scripted through its admin interface, stopped with the object. It also stops
// by itself when the test process dies (its standard input closes). It keeps its state in a
// folder of its own, removed with the object, or in the folder a test names (which stays).
class LocalBackend {
public:
    // One part of a multipart body as the back end parsed it.
    struct Part {
        std::string name;
        std::string fileName;
        std::string contentType;
        std::string content;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string query;
        std::string body; // empty for a multipart body: see `parts`
        std::map<std::string, std::string> headers;
        std::vector<Part> parts;                           // a multipart body's parts, by name
        std::string header(const std::string& name) const; // "" when absent
        // The form fields of the query and of a form body, decoded ("key[sub]" stays one name).
        std::map<std::string, std::string> queryFields() const { return decodeForm(query); }
        std::map<std::string, std::string> bodyFields() const { return decodeForm(body); }
        static std::map<std::string, std::string> decodeForm(const std::string& text);
    };

    LocalBackend();
    // Keeps its state in `dataFolder`, starting from what an earlier back end left there; `port`
    // 0 takes the one used last when it is free.
    explicit LocalBackend(const std::filesystem::path& dataFolder, int port = 0);
    // The admin interface of a back end started elsewhere (by the launcher), on `port`; not stopped
    // with the object.
    struct Running {
        int port;
    };
    explicit LocalBackend(Running running);
    // The back end that serves `dataFolder` (one the launcher started), once the port its folder
    // names answers; none when that does not happen within `timeout`.
    static std::unique_ptr<LocalBackend> serving(const std::filesystem::path& dataFolder,
                                                 std::chrono::milliseconds timeout);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    bool isRunning() const { return port_ > 0; }
    // Ends the process at once (SIGKILL), as a crash would.
    void kill();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string baseURL() const;
    // Points the application's back-end address (OV_BACKEND_URL) at this back end.
    void useAsBackend() const;

    // Canned answers for a method and path (in the order given; `times` -1 answers every
    // request from then on).
    void answerJSON(const std::string& method, const std::string& path, const nlohmann::json& body, int status = 200,
                    int times = -1);
    void answerText(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& contentType, int status = 200, int times = -1);
    void delay(const std::string& method, const std::string& path, int delayMs, const nlohmann::json& body,
               int times = -1);
    void dropConnection(const std::string& method, const std::string& path, int times = -1);
    // Any script: {"method","path","status","body"|"json","contentType","delayMs","drop","times"}.
    void script(const nlohmann::json& answer);
    nlohmann::json addAccount(const nlohmann::json& account);
    // Begins the back end's session with the account of `email`, as its sign-in does: the
    // requests that carry no credentials act for it.
    void beginSession(const std::string& email);
    // Whether the browser's sign-in pages send the application's "state" back in the callback
    // (they do not by default, as the product's web pages).
    void echoSignInState(bool echo);
    // A video in the library of an account: {"email","title","rendered","movie"} (a file it then
    // plays at its addresses); answers its record.
    nlohmann::json addLibraryVideo(const nlohmann::json& video);

    std::vector<Request> requests() const;
    // The requests of the log to `path`, in order.
    std::vector<Request> requestsTo(const std::string& path) const;
    void clearRequests();
    // Forgets the scripted answers, the request log and the accounts.
    void reset();

    // Where a page of this back end sends the browser: the "Location" of its answer to a GET of
    // `url` ("" when it names none or `url` is not on this back end).
    std::string browserRedirect(const std::string& url) const;

private:
    void start(const std::filesystem::path& dataFolder, int port);
    std::string admin(const std::string& method, const std::string& path, const std::string& body = {}) const;

    int pid_ = -1;
    int stdinFd_ = -1;  // the child's standard input: it exits when this closes
    int stdoutFd_ = -1; // the child's standard output (its first line is the port)
    int port_ = 0;
    std::filesystem::path ownFolder_; // removed with the object
};

} // namespace ov::test
