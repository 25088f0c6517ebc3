/*
 * Runs the program at OV_LOCAL_BACKEND_PATH as a child process, or attaches to one already
 * running, and controls it over HTTP on the loopback address. start() reads the port from the
 * first line the child prints, and the requests made later depend on that port. Scripted answers,
 * accounts, videos and the request log go through admin(), which opens a new connection for each
 * call and returns the body of the reply. kill() ends the child and closes its pipes, and the
 * destructor then removes the temporary folder if there is one.
 */
#include "support/LocalBackend.h"

#include "support/TestSupport.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#ifndef OV_LOCAL_BACKEND_PATH
#error "OV_LOCAL_BACKEND_PATH must name the ov-local-backend program"
#endif

namespace ov::test {

namespace {

// Each character adds six bits, and a byte is taken out as soon as eight are there. "TWFu" gives
// "M" after the second character (four bits left), "a" after the third (two left) and "n" after
// the fourth.
std::string fromBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const auto index = alphabet.find(c);
        if (index == std::string::npos) continue; // "=" padding
        value = (value << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already used stay in `value` above the new ones; the mask cuts them off.
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

// Header names match whatever their case. The lengths are compared first because std::equal is
// given no end for `name` and would read past a shorter one. An absent header gives an empty
// string.
std::string LocalBackend::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(a) == std::tolower(b);
            })) {
            return value;
        }
    }
    return {};
}

// "a=1+2&b=%41&c" gives a = "1 2", b = "A" and c = "". The text is split before it is decoded, so
// an encoded "&" or "=" stays part of its value. When a name is repeated, the last value stays.
std::map<std::string, std::string> LocalBackend::Request::decodeForm(const std::string& text) {
    auto decode = [](const std::string& in) {
        std::string out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            // Both digits are checked first because std::stoi throws when it finds none. A percent
            // sign without two hex digits after it, as in "100%", is kept as it is.
            if (in[i] == '%' && i + 2 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
                out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += in[i] == '+' ? ' ' : in[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const auto pair = text.substr(start, end - start);
        const auto eq = pair.find('=');
        // Skips the empty piece between two "&". Without a "=", `eq` is npos and the substr takes
        // the whole piece as the name.
        if (!pair.empty())
            fields[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

LocalBackend::LocalBackend() {
    // A writable array, since mkdtemp puts the final name in place of the X's. When it fails,
    // ownFolder_ stays empty and the destructor removes nothing.
    char folder[] = "/tmp/ov-backend-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    ownFolder_ = folder;
    // Port 0 leaves out the --port argument; the number in use is read from the child's output.
    start(ownFolder_ / "state", 0);
}

LocalBackend::LocalBackend(const std::filesystem::path& dataFolder, int port) { start(dataFolder, port); }

// Takes over the port only and starts no process, for a back end that something else runs.
LocalBackend::LocalBackend(Running running) : port_(running.port) {}

std::unique_ptr<LocalBackend> LocalBackend::serving(const std::filesystem::path& dataFolder,
                                                    std::chrono::milliseconds timeout) {
    std::unique_ptr<LocalBackend> backend;
    // The port file is read anew at each try, as it may not be written yet. A number in it does
    // not prove that a server listens there, so requests() is called as a trial: it throws while
    // no connection can be made, and that counts as not ready.
    const bool answers = waitUntil(
        [&] {
            std::ifstream file(dataFolder / "port");
            int port = 0;
            if (!(file >> port) || port <= 0) return false;
            backend = std::make_unique<LocalBackend>(Running{port});
            try {
                backend->requests();
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        timeout);
    // A failed try leaves its object in `backend`; it is dropped so that the caller gets null
    // after a timeout.
    if (!answers) backend.reset();
    return backend;
}

// Started with fork and exec (not QProcess, whose vfork-style spawn ThreadSanitizer cannot follow).
void LocalBackend::start(const std::filesystem::path& dataFolder, int port) {
    const std::string folder = dataFolder.string();
    const std::string portText = std::to_string(port);
    // This process keeps the writing end of `input` open while the child is wanted. The system
    // closes it when the test ends, even by a crash, and the child then meets the end of its
    // standard input.
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these ends out of other programs the test starts; a copy of the writing end
    // there would hold the child's input open. The copies dup2 makes do not carry the flag, so the
    // child's own input and output survive the exec.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    const char* program = OV_LOCAL_BACKEND_PATH;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        if (port > 0) {
            ::execl(program, program, "--exit-on-stdin-eof", "--data", folder.c_str(), "--port", portText.c_str(),
                    static_cast<char*>(nullptr));
        } else {
            ::execl(program, program, "--exit-on-stdin-eof", "--data", folder.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // Stored before the fork's result is looked at, so that kill() closes them even when there is
    // no child.
    stdinFd_ = input[1];
    stdoutFd_ = output[0];
    if (pid_ < 0) {
        return;
    }
    std::string line;
    pollfd wait{stdoutFd_, POLLIN, 0};
    // The line may arrive in pieces, so reading goes on until the newline. The ten seconds apply
    // to each wait, not to the whole loop; a child that exits early ends it through a read of 0.
    while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) > 0) {
        char buffer[64];
        auto n = ::read(stdoutFd_, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    // atoi stops at the newline and gives 0 for an empty line, so a start that failed leaves port_
    // at 0.
    port_ = std::atoi(line.c_str());
}

LocalBackend::~LocalBackend() {
    // The child must be gone before its folder is removed, or it could still write there.
    kill();
    if (!ownFolder_.empty()) {
        // With an error code, remove_all reports a failure instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(ownFolder_, ignored);
    }
}

void LocalBackend::kill() {
    // The check matters: a kill with -1 would signal every process the user may signal. Resetting
    // the id and both descriptors lets a test call this itself before the destructor does. SIGKILL
    // gives the child no chance to finish its work, and the waitpid makes sure it has ended on
    // return.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        port_ = 0;
    }
    if (stdinFd_ >= 0) ::close(stdinFd_);
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    stdinFd_ = stdoutFd_ = -1;
}

std::string LocalBackend::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void LocalBackend::useAsBackend() const { setenv("OV_BACKEND_URL", baseURL().c_str(), 1); }

// Returns the body without looking at the status line, so an error reply comes back like any
// other. It throws only when no connection can be made.
std::string LocalBackend::admin(const std::string& method, const std::string& path, const std::string& body) const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("local back end: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        throw std::runtime_error("local back end: cannot connect");
    }
    // HTTP/1.0 with "Connection: close" lets the end of the connection mark the end of the reply,
    // so the reading loop need not understand lengths or chunks.
    std::string message = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
    for (size_t sent = 0; sent < message.size();) {
        // send may take only part of the message, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the other side into an error instead of a SIGPIPE that would end the test.
        auto n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[8192];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    auto split = reply.find("\r\n\r\n");
    // Skips the four characters of the blank line that ends the headers.
    return split == std::string::npos ? std::string() : reply.substr(split + 4);
}

void LocalBackend::script(const nlohmann::json& answer) { admin("POST", "/__admin/script", answer.dump()); }

void LocalBackend::answerJSON(const std::string& method, const std::string& path, const nlohmann::json& body,
                              int status, int times) {
    script({{"method", method}, {"path", path}, {"json", body}, {"status", status}, {"times", times}});
}

void LocalBackend::answerText(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& contentType, int status, int times) {
    script({{"method", method},
            {"path", path},
            {"body", body},
            {"contentType", contentType},
            {"status", status},
            {"times", times}});
}

void LocalBackend::delay(const std::string& method, const std::string& path, int delayMs, const nlohmann::json& body,
                         int times) {
    script({{"method", method}, {"path", path}, {"json", body}, {"delayMs", delayMs}, {"times", times}});
}

void LocalBackend::dropConnection(const std::string& method, const std::string& path, int times) {
    script({{"method", method}, {"path", path}, {"drop", true}, {"times", times}});
}

nlohmann::json LocalBackend::addAccount(const nlohmann::json& account) {
    // With exceptions off, an empty or malformed reply gives a discarded JSON value, which the
    // caller can test for.
    return nlohmann::json::parse(admin("POST", "/__admin/accounts", account.dump()), nullptr, false);
}

void LocalBackend::beginSession(const std::string& email) {
    admin("POST", "/__admin/session", nlohmann::json{{"email", email}}.dump());
}

void LocalBackend::echoSignInState(bool echo) {
    admin("POST", "/__admin/sign-in-state", nlohmann::json{{"echo", echo}}.dump());
}

std::string LocalBackend::browserRedirect(const std::string& url) const {
    const std::string base = baseURL();
    // Only addresses of this back end are fetched; others give an empty string. The base ends in
    // "/", which the substr cuts off with it, so the request puts it back.
    if (url.compare(0, base.size(), base) != 0) return {};
    httplib::Client browser("127.0.0.1", port_);
    const auto result = browser.Get("/" + url.substr(base.size()));
    // httplib does not follow redirects unless told to, so this is the Location of the first
    // reply; it is empty when the request failed.
    return result ? result->get_header_value("Location") : std::string();
}

nlohmann::json LocalBackend::addLibraryVideo(const nlohmann::json& video) {
    return nlohmann::json::parse(admin("POST", "/__admin/videos", video.dump()), nullptr, false);
}

std::vector<LocalBackend::Request> LocalBackend::requestsTo(const std::string& path) const {
    auto list = requests();
    // Compares the path alone, as the query is a field of its own; the order of the log is kept.
    std::erase_if(list, [&](const Request& request) { return request.path != path; });
    return list;
}

std::vector<LocalBackend::Request> LocalBackend::requests() const {
    std::vector<Request> list;
    auto log = nlohmann::json::parse(admin("GET", "/__admin/requests"), nullptr, false);
    // A reply that is not a list, malformed ones included, counts as no requests. A failed
    // connection still throws from admin(), which serving() relies on.
    if (!log.is_array()) return list;
    for (const auto& entry : log) {
        Request request{entry.value("method", ""),
                        entry.value("path", ""),
                        entry.value("query", ""),
                        entry.value("body", ""),
                        {},
                        {}};
        if (entry.contains("headers")) {
            request.headers = entry["headers"].get<std::map<std::string, std::string>>();
        }
        for (const auto& part : entry.value("parts", nlohmann::json::array())) {
            // Part contents travel as base64 because a JSON string cannot hold arbitrary bytes;
            // tests get the decoded bytes.
            request.parts.push_back({part.value("name", ""), part.value("filename", ""), part.value("contentType", ""),
                                     fromBase64(part.value("contentBase64", ""))});
        }
        list.push_back(std::move(request));
    }
    return list;
}

void LocalBackend::clearRequests() { admin("DELETE", "/__admin/requests"); }

void LocalBackend::reset() { admin("POST", "/__admin/reset"); }

} // namespace ov::test
