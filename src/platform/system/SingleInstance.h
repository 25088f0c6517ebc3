#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace ov::platform {

// One running instance per home folder (whatever the X display: two displays of one user share
// the recordings and their store). The first launch holds a lock file and listens
// on a local socket beside it, both in a folder of the user's runtime folder that only the user
// can open ($XDG_RUNTIME_DIR/<name>, else /tmp/<name>-<uid>); a later launch finds the lock
// taken, hands its arguments to the running instance over the socket and exits. The running
// instance takes messages only from processes of the same user.
//
// Messages: a 4-byte big-endian length, then a JSON array of texts (at most 64 KiB).
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process holds the lock and listens
        secondary, // another instance runs: hand it the arguments
        unchecked, // the runtime folder could not be used safely: run without the check
    };

    static constexpr std::size_t messageLimit = 64 * 1024;

    // `name` names the folder, the lock and the socket ("orbel-video").
    explicit SingleInstance(std::string name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (or finds it taken); the primary starts listening. Main thread.
    Role start();
    Role role() const { return role_; }

    // The primary: called on the main thread with each message's arguments.
    void setArgumentsHandler(std::function<void(const std::vector<std::string>&)> handler);

    // The secondary: hands the arguments to the running instance, trying again until `timeout`
    // passes (it may still be starting). False when it could not be reached.
    bool sendArguments(const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The folder the lock and the socket live in (known once started), and the socket.
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path socketPath() const;

private:
    void acceptConnections();
    void readMessage(QLocalSocket* socket);

    std::string name_;
    std::string instanceName_; // name_ and a digest of the home folder
    Role role_ = Role::unchecked;
    std::filesystem::path folder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void(const std::vector<std::string>&)> handler_;
};

// The user's runtime folder for `name`, made when missing and checked: a real folder (no link)
// owned by the user and closed to everyone else. None when that cannot be had.
std::optional<std::filesystem::path> privateRuntimeFolder(const std::string& name);

} // namespace ov::platform
