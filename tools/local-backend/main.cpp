// ov-local-backend: the product's back end on loopback, for tests and ./run.sh.
//
//   ov-local-backend [--data FOLDER] [--port N] [--port-file FILE] [--exit-on-stdin-eof]
//
// Keeps its state (accounts, tokens as digests, videos and their movies, scripts, notifications,
// processing operations) in FOLDER, by default $XDG_DATA_HOME/orbel-video/local-backend, readable
// by its owner only; one back end at a time uses a folder (a second one exits with status 3).
// Listens on 127.0.0.1: on port N when given, else on the port it used last when that is free,
// else on any free one; prints the port as its first line on standard output and writes it to
// FOLDER/port (and to FILE), then serves until killed (or until standard input closes).
// Every request is logged in memory; the admin interface under /__admin/ scripts answers and
// reads the log:
//   POST   /__admin/script    {"method","path","status","body"|"json","contentType","delayMs","drop","times"}
//   GET    /__admin/requests  the log: [{"method","path","query","body","parts","headers"}] (a multipart body's
//                              parts by name: [{"name","filename","contentType","contentBase64"}], its "body" empty)
//   DELETE /__admin/requests  clears the log
//   POST   /__admin/accounts  {"email","password","authentication_token","api_key","first_name","user_id",
//                              "notification_unread","notifications"} ("notifications": the in-app
//                              notifications, newest first)
//   POST   /__admin/videos    {"email","title","rendered","movie"}: a video in that account's library (playing a
//                             copy of the file "movie" when given); answers its record
//   POST   /__admin/session   {"email"}: begins the back end's session with that account, as its sign-in does
//   POST   /__admin/sign-in-state {"echo": true|false}: whether the browser's sign-in pages send the
//                              application's "state" back (off by default, as the product's pages)
//   POST   /__admin/reset     forgets scripts, log, accounts and libraries (and the echo)
// It also serves the web pages the application opens in the browser (PageRoutes.cpp), so that the
// launcher can name it as the web application ("web_app_host").
#include "Backend.h"
#include "Media.h"
#include "platform/system/PrivateFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using ov::localbackend::Account;
using ov::localbackend::Backend;
using ov::localbackend::Script;

namespace {

void addAdminRoutes(httplib::Server& server, Backend& backend) {
    auto jsonAnswer = [](httplib::Response& res, const nlohmann::json& value, int status = 200) {
        res.status = status;
        // A raw body that is not UTF-8 must not break the log.
        res.set_content(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    };
    server.Post("/__admin/script", [&backend, jsonAnswer](const httplib::Request& req, httplib::Response& res) {
        auto in = nlohmann::json::parse(req.body, nullptr, false);
        if (!in.is_object() || !in.contains("method") || !in.contains("path")) {
            return jsonAnswer(res, {{"error", "method and path are required"}}, 400);
        }
        Script script;
        script.status = in.value("status", 200);
        script.body = in.contains("json") ? in["json"].dump() : in.value("body", std::string());
        script.contentType = in.value("contentType", std::string("application/json; charset=utf-8"));
        script.delayMs = in.value("delayMs", 0);
        script.drop = in.value("drop", false);
        script.times = in.value("times", -1);
        backend.addScript(in["method"].get<std::string>(), in["path"].get<std::string>(), script);
        jsonAnswer(res, {{"ok", true}});
    });
    server.Get("/__admin/requests", [&backend, jsonAnswer](const httplib::Request&, httplib::Response& res) {
        jsonAnswer(res, backend.requestLog());
    });
    server.Delete("/__admin/requests", [&backend, jsonAnswer](const httplib::Request&, httplib::Response& res) {
        backend.clearLog();
        jsonAnswer(res, {{"ok", true}});
    });
    server.Post("/__admin/reset", [&backend, jsonAnswer](const httplib::Request&, httplib::Response& res) {
        backend.reset();
        jsonAnswer(res, {{"ok", true}});
    });
    server.Post("/__admin/session", [&backend, jsonAnswer](const httplib::Request& req, httplib::Response& res) {
        auto in = nlohmann::json::parse(req.body, nullptr, false);
        if (!in.is_object() || !in.contains("email") || !in["email"].is_string()) {
            return jsonAnswer(res, {{"error", "email is required"}}, 400);
        }
        const bool known = backend.withLock([&in](Backend& b) {
            Account* account = b.accountByEmail(in["email"].get<std::string>());
            if (account) b.startSession(*account);
            return account != nullptr;
        });
        jsonAnswer(res, known ? nlohmann::json{{"ok", true}} : nlohmann::json{{"error", "no such account"}},
                   known ? 200 : 404);
    });
    server.Post("/__admin/sign-in-state", [&backend, jsonAnswer](const httplib::Request& req, httplib::Response& res) {
        auto in = nlohmann::json::parse(req.body, nullptr, false);
        if (!in.is_object() || !in.contains("echo") || !in["echo"].is_boolean()) {
            return jsonAnswer(res, {{"error", "echo (true or false) is required"}}, 400);
        }
        backend.withLock([&in](Backend& b) { b.echoSignInState = in["echo"].get<bool>(); });
        jsonAnswer(res, {{"ok", true}});
    });
    server.Post("/__admin/videos", [&backend, jsonAnswer](const httplib::Request& req, httplib::Response& res) {
        auto in = nlohmann::json::parse(req.body, nullptr, false);
        if (!in.is_object() || !in.contains("email")) {
            return jsonAnswer(res, {{"error", "email is required"}}, 400);
        }
        auto video = ov::localbackend::addLibraryVideo(backend, in);
        jsonAnswer(res, video, video.contains("error") ? 400 : 200);
    });
    server.Post("/__admin/accounts", [&backend, jsonAnswer](const httplib::Request& req, httplib::Response& res) {
        auto in = nlohmann::json::parse(req.body, nullptr, false);
        if (!in.is_object() || !in.contains("email")) {
            return jsonAnswer(res, {{"error", "email is required"}}, 400);
        }
        const auto user = backend.withLock([&in](Backend& b) {
            Account& account = b.createAccount(in["email"].get<std::string>(), in.value("password", std::string()));
            account.setToken(in.value("authentication_token", account.authenticationToken));
            account.setAPIKey(in.value("api_key", account.apiKey));
            account.firstName = in.value("first_name", account.firstName);
            account.userID = in.value("user_id", account.userID);
            account.notificationUnreadCount = in.value("notification_unread", 0);
            if (in.contains("notifications") && in["notifications"].is_array()) {
                account.notifications = in["notifications"];
            }
            return account.userJSON();
        });
        jsonAnswer(res, user);
    });
}

// $XDG_DATA_HOME/orbel-video/local-backend (an XDG_DATA_HOME that is not absolute is ignored).
std::filesystem::path defaultDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return std::filesystem::path(data) / "orbel-video" / "local-backend";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "orbel-video" / "local-backend";
}

void writePortFile(const std::filesystem::path& file, int port) {
    const auto temporary = file.string() + ".tmp";
    std::ofstream(temporary) << port << "\n";
    ov::platform::makePrivate(temporary);
    std::rename(temporary.c_str(), file.c_str());
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string portFile;
    std::filesystem::path dataFolder;
    bool exitOnStdinEof = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--port-file" && i + 1 < argc) {
            portFile = argv[++i];
        } else if (arg == "--data" && i + 1 < argc) {
            dataFolder = argv[++i];
        } else if (arg == "--exit-on-stdin-eof") {
            exitOnStdinEof = true;
        } else {
            std::cerr
                << "usage: ov-local-backend [--data FOLDER] [--port N] [--port-file FILE] [--exit-on-stdin-eof]\n";
            return 2;
        }
    }
    if (dataFolder.empty()) dataFolder = defaultDataFolder();
    if (!ov::platform::makePrivateFolder(dataFolder)) {
        std::cerr << "ov-local-backend: cannot make " << dataFolder << "\n";
        return 1;
    }
    // One back end per folder: the lock is held for the process's life (and left by its end).
    const int lock = ::open((dataFolder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "ov-local-backend: another back end uses " << dataFolder << "\n";
        return 3;
    }

    Backend backend;
    std::string error;
    if (!backend.openStore(dataFolder, error)) {
        std::cerr << "ov-local-backend: " << error << "\n";
        return 1;
    }
    ov::localbackend::MediaWorks media(backend, dataFolder / "media");
    backend.media = &media;
    ov::localbackend::addAccountRoutes(backend);
    ov::localbackend::addUploadRoutes(backend);
    ov::localbackend::addLibraryRoutes(backend);
    ov::localbackend::addTemplateRoutes(backend);
    ov::localbackend::addMusicRoutes(backend);
    ov::localbackend::addNotificationRoutes(backend);
    ov::localbackend::addScriptRoutes(backend);
    ov::localbackend::addPageRoutes(backend);

    httplib::Server server;
    // One thread per open connection: enough for many parallel clients and delayed answers.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_max_count(1000);
    addAdminRoutes(server, backend);
    auto serve = [&backend](const httplib::Request& req, httplib::Response& res) { backend.serve(req, res); };
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Delete(".*", serve);
    server.Patch(".*", serve);

    int bound = -1;
    if (port != 0) {
        bound = server.bind_to_port("127.0.0.1", port) ? port : -1;
    } else {
        // The port of the last run, so that the addresses the application keeps stay good.
        if (const auto last = backend.lastPort(); last && server.bind_to_port("127.0.0.1", *last)) bound = *last;
        if (bound <= 0) bound = server.bind_to_any_port("127.0.0.1");
    }
    if (bound <= 0) {
        std::cerr << "ov-local-backend: cannot listen on 127.0.0.1\n";
        return 1;
    }
    backend.baseURL = "http://127.0.0.1:" + std::to_string(bound) + "/";
    backend.rememberPort(bound);
    writePortFile(dataFolder / "port", bound);
    if (!portFile.empty()) writePortFile(portFile, bound);
    media.start();
    std::cout << bound << std::endl;

    if (exitOnStdinEof) {
        std::thread([] {
            char buffer[256];
            while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {}
            std::_Exit(0);
        }).detach();
    }
    server.listen_after_bind();
    return 0;
}
