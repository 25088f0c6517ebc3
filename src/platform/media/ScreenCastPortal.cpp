/*
 * Asks the desktop portal over D-Bus for permission to record one monitor and obtains the PipeWire
 * descriptor and node that carry its pictures. Three requests run in a fixed order, each naming
 * what the one before it produced: a session is created, its sources are chosen, and it is
 * started, which is where the user may be asked. Each of them answers through a signal that is
 * awaited in a nested event loop. The descriptor is then fetched by a plain call. A stored restore
 * token is tried first and, if that attempt fails, dropped for a second attempt without it. The
 * portal object owns the session and the descriptor until it is taken.
 */
#include "platform/media/ScreenCastPortal.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace ov::platform {

namespace {

const QString kObjectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
// Limits the wait for a D-Bus reply, and for the answers of requests that show the user nothing.
constexpr int kCallTimeoutMs = 10'000;
// Used for Start only, where a person may have to read a dialog and choose.
constexpr int kUserTimeoutMs = 120'000;

// Guards the service name, which setServiceName() may change while another thread reads it.
std::mutex& serviceMutex() {
    static std::mutex m;
    return m;
}
std::string& serviceNameStorage() {
    static std::string name = "org.freedesktop.portal.Desktop";
    return name;
}

// The answer of one portal request, which arrives as the Response signal of its request object.
class RequestAnswer final : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    // Means something only once `answered` is set; until then it is a value that does not read as
    // success.
    std::uint32_t response = 2;
    QVariantMap results;
    QEventLoop loop;

public slots:
    void onResponse(uint code, const QVariantMap& values) {
        answered = true;
        response = code;
        results = values;
        // Ends the wait in request(). When the loop is not running yet this does nothing, which is
        // why `answered` is recorded as well.
        loop.quit();
    }
};

// The random number keeps the object paths of separate requests apart, and the letters and digits
// fit in a D-Bus path element: 123 gives "ov123".
QString newToken() { return QStringLiteral("ov%1").arg(QRandomGenerator::global()->generate()); }

// The object path the portal gives the request made with `token`: known before the call, so
// that the answer is listened for before it can arrive.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    // Drops the leading colon of the connection's unique name and replaces its dots, which a path
    // may not contain: ":1.42" with token "ov123" ends in "/request/1_42/ov123".
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    return kObjectPath + "/request/" + sender + "/" + token;
}

QString callError(const QDBusMessage& reply) { return reply.errorName() + " (" + reply.errorMessage() + ")"; }

// Calls a portal method that answers through a request object; waits for the answer.
Expected<QVariantMap, Failure> request(QDBusConnection& bus, const QString& method, QList<QVariant> arguments,
                                       QVariantMap options, int answerTimeoutMs) {
    const QString token = newToken();
    // The portal builds the request's path from this token, so it must be the same one that
    // requestPath() was given.
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    RequestAnswer answer;
    const QString path = requestPath(bus, token);
    const QString service = QString::fromStdString(ScreenCastPortal::serviceName());
    // Connecting before the call matters: a portal that needs no user may answer at once, and a
    // signal sent before the connection exists is lost.
    bus.connect(service, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &answer,
                SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage message = QDBusMessage::createMethodCall(service, kObjectPath, kScreenCast, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
    // The call itself failed, so no Response signal will follow and there is nothing to wait for.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(service, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                       &answer, SLOT(onResponse(uint, QVariantMap)));
        return Failure{"The desktop's screen sharing did not answer.",
                       method.toStdString() + ": " + callError(reply).toStdString()};
    }
    if (!answer.answered) {
        // The loop is the timer's context object, so a timer still pending when the answer arrives
        // goes away with `answer` on return.
        QTimer::singleShot(answerTimeoutMs, &answer.loop, &QEventLoop::quit);
        answer.loop.exec();
    }
    bus.disconnect(service, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &answer,
                   SLOT(onResponse(uint, QVariantMap)));
    // The loop ends both on an answer and on the timer; only the flag tells which it was.
    if (!answer.answered) {
        return Failure{"The desktop's screen sharing did not answer in time.", method.toStdString()};
    }
    // Code 1 is the user's refusal. It is passed on in the Failure so that callers can tell it
    // from other errors.
    if (answer.response == 1) {
        return Failure{"Screen sharing was not allowed.", method.toStdString() + ": refused", 1};
    }
    if (answer.response != 0) {
        return Failure{"The desktop could not share the screen.",
                       method.toStdString() + ": response " + std::to_string(answer.response), answer.response};
    }
    return answer.results;
}

// Reads one property of the portal's ScreenCast interface. `ok` is written only on failure, so the
// caller sets it to true first and can pass the same flag through several reads: one failure stays
// visible after later successes.
std::uint32_t property(QDBusConnection& bus, const QString& name, bool* ok) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromStdString(ScreenCastPortal::serviceName()), kObjectPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({kScreenCast, name});
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *ok = false;
        return 0;
    }
    // Properties.Get wraps its value in a D-Bus variant, so there are two layers to remove before
    // the number.
    return reply.arguments().front().value<QDBusVariant>().variant().toUInt();
}

} // namespace

void ScreenCastPortal::setServiceName(std::string name) {
    std::lock_guard lock(serviceMutex());
    serviceNameStorage() = std::move(name);
}

std::string ScreenCastPortal::serviceName() {
    std::lock_guard lock(serviceMutex());
    // Returns a copy made under the lock, so a later change of name does not touch a string
    // already handed out.
    return serviceNameStorage();
}

// Shows the user nothing, as it only reads properties. One unreadable property discards the whole
// offer, so a caller never sees a partly filled one.
std::optional<ScreenCastOffer> ScreenCastPortal::offer() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    bool ok = true;
    ScreenCastOffer offer;
    offer.version = property(bus, QStringLiteral("version"), &ok);
    offer.sourceTypes = property(bus, QStringLiteral("AvailableSourceTypes"), &ok);
    offer.cursorModes = property(bus, QStringLiteral("AvailableCursorModes"), &ok);
    if (!ok) {
        return std::nullopt;
    }
    return offer;
}

Expected<std::unique_ptr<ScreenCastPortal>, Failure> ScreenCastPortal::open(bool embedCursor) {
    // request() waits in a Qt event loop, which needs the application object to deliver the signal
    // and the timer.
    if (!QCoreApplication::instance()) {
        return Failure{"The desktop's screen sharing cannot be asked without the application running."};
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return Failure{"The desktop's screen sharing cannot be reached: there is no session bus."};
    }
    const auto offered = offer();
    // Bit 1 stands for monitors. A portal that shares only windows, with sourceTypes 2, is turned
    // away here as well.
    if (!offered || (offered->sourceTypes & 1u) == 0) {
        return Failure{
            "This desktop offers no screen sharing (its xdg-desktop-portal is missing or has no back end "
            "for screen casting), so the screen cannot be recorded.",
            serviceName() + ": no ScreenCast interface"};
    }
    std::unique_ptr<ScreenCastPortal> portal(new ScreenCastPortal());

    UserDefaults& defaults = UserDefaults::standard();
    std::optional<std::string> token = defaults.stringValue(restoreTokenKey);
    // The second pass is reached only after an attempt with a stored token has failed. The token
    // is gone by then, so a failure in that pass is returned to the caller.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool withToken = token && !token->empty() && offered->version >= 4;
        auto created = request(bus, QStringLiteral("CreateSession"), {},
                               {{QStringLiteral("session_handle_token"), newToken()}}, kCallTimeoutMs);
        if (!created) {
            return *created.error();
        }
        // Stored before the next steps so that the destructor closes the session on every early
        // return below.
        portal->sessionHandle_ = created->value(QStringLiteral("session_handle")).toString().toStdString();
        const QDBusObjectPath session(QString::fromStdString(portal->sessionHandle_));
        QVariantMap options{{QStringLiteral("types"), QVariant::fromValue<uint>(1)},
                            {QStringLiteral("multiple"), false}};
        if (offered->version >= 2) {
            // Embedding falls back to hidden when it is not offered, and the option is left out
            // when that is missing too. With cursorModes 3 and embedCursor set, 2 is sent; with
            // cursorModes 4, neither bit matches and the portal uses its own default.
            const std::uint32_t cursor = embedCursor && (offered->cursorModes & 2u) ? 2u : 1u;
            if (offered->cursorModes & cursor) {
                options.insert(QStringLiteral("cursor_mode"), QVariant::fromValue<uint>(cursor));
            }
        }
        if (offered->version >= 4) {
            // Asked for even when no token is stored, because this is what lets Start return a
            // token for the next recording.
            options.insert(QStringLiteral("persist_mode"), QVariant::fromValue<uint>(2));
            if (withToken) {
                options.insert(QStringLiteral("restore_token"), QString::fromStdString(*token));
            }
        }
        auto selected =
            request(bus, QStringLiteral("SelectSources"), {QVariant::fromValue(session)}, options, kCallTimeoutMs);
        // A Failure fills the place until Start runs. If SelectSources fails, its own error is
        // picked below and this empty one is not shown.
        Expected<QVariantMap, Failure> started = Failure{""};
        if (selected) {
            started =
                request(bus, QStringLiteral("Start"), {QVariant::fromValue(session), QString()}, {}, kUserTimeoutMs);
        }
        const Failure* failure = !selected ? selected.error() : started.error();
        if (failure) {
            // Replacing the object destroys the old one, which closes its session, so the next
            // attempt starts from a new one. `failure` stays valid: it points into `selected` or
            // `started`, not into the portal.
            portal.reset(new ScreenCastPortal());
            if (withToken) {
                // The stored choice was not accepted: forget it and ask the user.
                log(LogLevel::info, "screencast", "the stored screen choice was refused: " + failure->text());
                defaults.remove(restoreTokenKey);
                token.reset();
                continue;
            }
            return *failure;
        }
        const QVariantMap& results = *started;
        // A restore token is good for one use, so the one just spent is replaced by the new one
        // for the next run.
        if (const QString newToken = results.value(QStringLiteral("restore_token")).toString(); !newToken.isEmpty()) {
            defaults.set(restoreTokenKey, newToken.toStdString());
        }
        portal->usedStoredChoice_ = withToken;
        const QDBusArgument streams = results.value(QStringLiteral("streams")).value<QDBusArgument>();
        streams.beginArray();
        // Takes the first stream with a node other than 0, since 0 stands for none here. Further
        // entries are still read, because each must be consumed for the loop to reach the end of
        // the array.
        while (!streams.atEnd()) {
            uint node = 0;
            QVariantMap properties;
            streams.beginStructure();
            streams >> node >> properties;
            streams.endStructure();
            if (portal->nodeId_ == 0) {
                portal->nodeId_ = node;
                if (properties.contains(QStringLiteral("size"))) {
                    const QDBusArgument size = properties.value(QStringLiteral("size")).value<QDBusArgument>();
                    size.beginStructure();
                    size >> portal->width_ >> portal->height_;
                    size.endStructure();
                }
            }
        }
        streams.endArray();
        if (portal->nodeId_ == 0) {
            return Failure{"The desktop shared no screen.", "Start: no stream"};
        }
        QDBusMessage remote = QDBusMessage::createMethodCall(QString::fromStdString(serviceName()), kObjectPath,
                                                             kScreenCast, QStringLiteral("OpenPipeWireRemote"));
        remote.setArguments({QVariant::fromValue(session), QVariantMap{}});
        const QDBusMessage reply = bus.call(remote, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return Failure{"The desktop's screen sharing did not open its stream.",
                           "OpenPipeWireRemote: " + callError(reply).toStdString()};
        }
        const auto fd = reply.arguments().front().value<QDBusUnixFileDescriptor>();
        // The QDBusUnixFileDescriptor closes its own descriptor when it goes out of scope, so the
        // portal keeps a duplicate. The duplicate is numbered 3 or higher, clear of the standard
        // streams, and is not inherited by programs this process starts.
        portal->pipeWireFd_ = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
        if (portal->pipeWireFd_ < 0) {
            return Failure{"The desktop's screen sharing did not open its stream.",
                           "OpenPipeWireRemote: no descriptor"};
        }
        return portal;
    }
    return Failure{"Screen sharing was not allowed."};
}

int ScreenCastPortal::takePipeWireFd() {
    const int fd = pipeWireFd_;
    // Clearing the field hands over ownership: the destructor would otherwise close a descriptor
    // the caller is using.
    pipeWireFd_ = -1;
    return fd;
}

ScreenCastPortal::~ScreenCastPortal() {
    if (pipeWireFd_ >= 0) {
        ::close(pipeWireFd_);
    }
    // Empty when no session was created, in which case there is nothing to close.
    if (!sessionHandle_.empty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            QString::fromStdString(serviceName()), QString::fromStdString(sessionHandle_),
            QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
        // Sent without waiting for a reply, so destroying the object does not block on the portal.
        QDBusConnection::sessionBus().call(close, QDBus::NoBlock);
    }
}

} // namespace ov::platform

#include "ScreenCastPortal.moc"
