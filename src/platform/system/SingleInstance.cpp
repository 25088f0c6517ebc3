/*
 * Lets one process per user and home folder be the primary, and lets later ones hand it their
 * command line. start() decides the role with a file lock in a private runtime folder, and the
 * primary then listens on a local socket beside the lock file. Another process calls start()
 * first, as that sets the folder, and then sendArguments(), which writes a four-byte length and a
 * JSON list of texts. acceptConnections() checks the peer's user, collects the bytes until the
 * message is complete and passes the list to the handler. Receiving runs on the Qt event loop,
 * while sending blocks its caller.
 */
#include "platform/system/SingleInstance.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ov::platform {

namespace {

constexpr const char* socketFileName = "instance.socket";
constexpr auto connectionTimeout = std::chrono::seconds(5);

// The user's home folder as part of a file name: one instance per home, on whichever display
// it was started, as the recordings and their store live in it. A short digest of the path.
std::string homePart() {
    // HOME comes first, and the password database answers only when it is unset or empty.
    const char* home = std::getenv("HOME");
    std::string path = home != nullptr ? home : "";
    if (path.empty()) {
        if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr) {
            path = user->pw_dir;
        }
    }
    std::error_code error;
    // Resolving links gives two spellings of the same home one digest; on an error the path is
    // used as it stands.
    if (const auto canonical = std::filesystem::weakly_canonical(path, error); !error && !canonical.empty()) {
        path = canonical.string();
    }
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : path) {
        digest = (digest ^ c) * 1099511628211ull;
    }
    // Sixteen hexadecimal digits, padded with zeros, and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

// Not a pure test: a folder of this user's with mode 0755 is changed to 0700 and then accepted.
// lstat makes a symbolic link fail the folder check, even when it points to a suitable folder.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

// The length goes first, highest byte first, and counts the JSON text only: the list ["a"] is five
// bytes long, so the message is 00 00 00 05 and those five bytes. acceptConnections() decodes the
// same layout, so both must change together.
QByteArray encodeMessage(const std::vector<std::string>& arguments) {
    const std::string body = nlohmann::json(arguments).dump();
    QByteArray message;
    const auto size = static_cast<std::uint32_t>(body.size());
    message.append(static_cast<char>((size >> 24) & 0xff));
    message.append(static_cast<char>((size >> 16) & 0xff));
    message.append(static_cast<char>((size >> 8) & 0xff));
    message.append(static_cast<char>(size & 0xff));
    message.append(body.data(), static_cast<qsizetype>(body.size()));
    return message;
}

// The user id of the process at the other end of a local socket, or -1.
long long peerUser(QLocalSocket* socket) {
    // The kernel fills these in, so the peer cannot state a user id of its own choosing. The wider
    // return type keeps -1 apart from every real id.
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
        0) {
        return -1;
    }
    return credentials.uid;
}

} // namespace

std::optional<std::filesystem::path> privateRuntimeFolder(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder;
    if (runtime && *runtime && isPrivateFolder(runtime)) {
        folder = std::filesystem::path(runtime) / name;
    } else {
        // The temporary folder is shared between users, so the user id in the name keeps their
        // folders apart.
        folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::geteuid()));
    }
    // An existing entry is fine at this point; the check below decides whether it is a real folder
    // of this user's.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        log(LogLevel::warning, "instance", "cannot make " + folder.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (!isPrivateFolder(folder)) {
        log(LogLevel::warning, "instance", folder.string() + " is not a folder of this user's own; not used");
        return std::nullopt;
    }
    return folder;
}

// instanceName_ is built from name_, so name_ has to stay declared before it in the class.
SingleInstance::SingleInstance(std::string name, QObject* parent)
    : QObject(parent), name_(std::move(name)), instanceName_(name_ + "-" + homePart()) {}

// The server closes, taking its socket file away, while the lock is still held. In the other order
// a new primary could already be listening at that path and lose its socket file.
SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

// Empty until start() has found a runtime folder.
std::filesystem::path SingleInstance::socketPath() const {
    return folder_.empty() ? folder_ : folder_ / (instanceName_ + "." + socketFileName);
}

SingleInstance::Role SingleInstance::start() {
    const auto base = privateRuntimeFolder(name_);
    if (!base) {
        return role_ = Role::unchecked;
    }
    // Set before the lock is tried, because a secondary also needs it to find the primary's
    // socket.
    folder_ = *base;
    const auto lockFile = folder_ / (instanceName_ + ".lock");
    // O_CLOEXEC matters for the lock too: a started program that inherited the descriptor would
    // keep the lock held after this process ended.
    lockFd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        log(LogLevel::warning, "instance", "cannot open " + lockFile.string() + ": " + std::strerror(errno));
        return role_ = Role::unchecked;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return role_ = Role::secondary;
    }
    // The lock is ours for the life of the process, so a socket file left here is an earlier
    // run's (it crashed) and goes.
    const QString path = QString::fromStdString(socketPath().string());
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    // Has to come before listen(), which applies the access rights when it creates the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        log(LogLevel::warning, "instance",
            "cannot listen on " + path.toStdString() + ": " + server_->errorString().toStdString());
        // The lock is held, so this process remains the primary even though it cannot receive
        // messages.
        return role_ = Role::primary;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return role_ = Role::primary;
}

// A message that arrives while no handler is set is read and dropped.
void SingleInstance::setArgumentsHandler(std::function<void(const std::vector<std::string>&)> handler) {
    handler_ = std::move(handler);
}

void SingleInstance::acceptConnections() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUser(socket) != static_cast<long long>(::geteuid())) {
            log(LogLevel::warning, "instance", "a message from another user's process is refused");
            socket->abort();
            continue;
        }
        // Lives as long as the socket, since the bytes of one message may arrive over several
        // readyRead signals.
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        // A sender that never finishes its message is dropped.
        QTimer::singleShot(connectionTimeout, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4) {
                return;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer->constData());
            const std::uint32_t size = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                       (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
            // Checked as soon as the length is known, so an oversized message is refused before
            // its body is collected.
            if (size > messageLimit) {
                log(LogLevel::warning, "instance",
                    "a message over " + std::to_string(messageLimit) + " bytes is refused");
                socket->abort();
                return;
            }
            // With a length of 5, nothing is parsed until 9 bytes are there.
            if (static_cast<std::uint32_t>(buffer->size()) < 4 + size) {
                return;
            }
            std::vector<std::string> arguments;
            // With exceptions off, malformed text gives a discarded value, which is not an array
            // and so ends up as invalid.
            const auto json =
                nlohmann::json::parse(buffer->constData() + 4, buffer->constData() + 4 + size, nullptr, false);
            bool valid = json.is_array();
            for (const auto& item : valid ? json : nlohmann::json::array()) {
                if (!item.is_string()) {
                    valid = false;
                    break;
                }
                arguments.push_back(item.get<std::string>());
            }
            // Closing is the sign the sender waits for, so it comes before the handler, whose work
            // may take long.
            socket->disconnectFromServer();
            if (!valid) {
                log(LogLevel::warning, "instance", "a message that is not a list of texts is refused");
                return;
            }
            if (handler_) {
                handler_(arguments);
            }
        });
    }
}

bool SingleInstance::sendArguments(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) const {
    const QByteArray message = encodeMessage(arguments);
    // The receiver's limit covers the body alone, hence the 4 added for the length.
    if (static_cast<std::size_t>(message.size()) > messageLimit + 4) {
        log(LogLevel::warning, "instance", "the arguments are too long to hand over");
        return false;
    }
    const QString path = QString::fromStdString(socketPath().string());
    QElapsedTimer clock;
    clock.start();
    // The primary takes its lock before it listens, so a process started just after it may find no
    // socket yet; hence the repeated attempts.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(1000)) {
            socket.write(message);
            bool sent = true;
            while (socket.bytesToWrite() > 0 && sent) {
                sent = socket.waitForBytesWritten(static_cast<int>(std::chrono::milliseconds(timeout).count()));
            }
            // The running instance closes the connection once it has read the message.
            if (sent && (socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000))) {
                return true;
            }
            log(LogLevel::warning, "instance", "the running instance did not take the message");
            return false;
        }
        // Checked after a failed attempt, so even a timeout of zero gets one try.
        if (clock.elapsed() >= timeout.count()) {
            log(LogLevel::warning, "instance",
                "the running instance cannot be reached: " + socket.errorString().toStdString());
            return false;
        }
        QThread::msleep(100);
    }
}

} // namespace ov::platform
