#include "BackendTestSupport.h"
#include "backend/Keychain.h"
#include "backend/NetworkRequestManager.h"
#include "backend/UserManager.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fstream>

namespace ov {
namespace {

using Kind = Keychain::KeychainError::Kind;

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::keyringAvailable()) {
            GTEST_SKIP() << "needs the test keyring (OV_TEST_KEYRING, started by ./test.sh)";
        }
        service = test::useUniqueKeychainService();
    }
    std::string service;
};

Kind errorKind(const Keychain::ReadResult& result) {
    const auto* error = result.error();
    return error ? error->kind : Kind::unhandledError;
}

TEST_F(KeychainTest, ReadSaveReplaceDelete) {
    EXPECT_EQ(errorKind(Keychain::readPassword(service, "auth_token")), Kind::noPassword);
    EXPECT_EQ(Keychain::authToken(), std::nullopt);

    EXPECT_EQ(Keychain::savePassword(service, "auth_token", "first"), std::nullopt);
    EXPECT_EQ(*Keychain::readPassword(service, "auth_token"), "first");
    EXPECT_EQ(Keychain::savePassword(service, "auth_token", "sécond"), std::nullopt);
    EXPECT_EQ(Keychain::authToken(), "sécond");

    // Accounts and services are separate items.
    EXPECT_EQ(Keychain::apiKey(), std::nullopt);
    EXPECT_EQ(errorKind(Keychain::readPassword(service + ".other", "auth_token")), Kind::noPassword);

    Keychain::setAuthToken(std::nullopt);
    EXPECT_EQ(Keychain::authToken(), std::nullopt);
    Keychain::deletePassword(service, "never-written"); // silent
    Keychain::setApiKey(std::string("k"));
    EXPECT_EQ(Keychain::apiKey(), "k");
}

// An item whose data is not text is never read as a token; it is not overwritten unasked (the
// log names it), and only a new sign-in replaces it.
TEST_F(KeychainTest, AnItemThatIsNotTextIsKeptUntilASignInReplacesIt) {
    const std::string binary("\xff\xfe\x00\x01", 4);
    ASSERT_EQ(platform::Keychain::add(service, "auth_token", binary).status, platform::Keychain::Status::success);
    testing::internal::CaptureStderr();
    EXPECT_EQ(errorKind(Keychain::readPassword(service, "auth_token")), Kind::unexpectedPasswordData);
    EXPECT_EQ(Keychain::authToken(), std::nullopt);

    const auto refused = Keychain::savePassword(service, "auth_token", "new");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::unexpectedPasswordData);
    EXPECT_FALSE(Keychain::setAuthToken(std::string("exchanged")));
    EXPECT_EQ(platform::Keychain::find(service, "auth_token").data, binary) << "the old data stays";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("keychain: the item \"auth_token\" holds no text"), std::string::npos) << log;
    EXPECT_EQ(log.find("exchanged"), std::string::npos) << "no value is logged";

    EXPECT_TRUE(Keychain::setAuthToken(std::string("signed-in"), Keychain::UnreadableItem::replace));
    EXPECT_EQ(platform::Keychain::find(service, "auth_token").data, "signed-in");
    EXPECT_EQ(Keychain::authToken(), "signed-in");
}

// The accessors ask the secret service once per item: later reads (two per request) come from
// what the first read and this process's own writes left.
TEST_F(KeychainTest, ItemsAreReadOnceAndFollowTheirOwnWrites) {
    ASSERT_EQ(platform::Keychain::add(service, "email", "first@x.io").status, platform::Keychain::Status::success);
    EXPECT_EQ(Keychain::email(), "first@x.io");
    EXPECT_EQ(Keychain::authToken(), std::nullopt);
    // Changed behind the application's back: the kept answers stay.
    ASSERT_EQ(platform::Keychain::add(service, "email", "other@x.io").status, platform::Keychain::Status::success);
    ASSERT_EQ(platform::Keychain::add(service, "auth_token", "other").status, platform::Keychain::Status::success);
    EXPECT_EQ(Keychain::email(), "first@x.io");
    EXPECT_EQ(Keychain::authToken(), std::nullopt);

    Keychain::setAuthToken(std::string("mine"));
    EXPECT_EQ(Keychain::authToken(), "mine");
    Keychain::setAuthToken(std::nullopt);
    EXPECT_EQ(Keychain::authToken(), std::nullopt);
    EXPECT_EQ(platform::Keychain::find(service, "auth_token").status, platform::Keychain::Status::itemNotFound);
}

TEST_F(KeychainTest, DefaultParametersFallBackToTheKeychain) {
    UserManager::resetShared();
    ASSERT_EQ(Keychain::savePassword(service, "email", "kc@x.io"), std::nullopt);
    ASSERT_EQ(Keychain::savePassword(service, "auth_token", "kc-token"), std::nullopt);
    EXPECT_EQ(NetworkRequestManager::defaultParameters(),
              (Dictionary{{"email", "kc@x.io"}, {"authentication_token", "kc-token"}, {"device", "ios"}}));

    // A signed-in user whose e-mail is empty sends the keychain e-mail, with the user's token.
    User user;
    user.email = "";
    user.authToken = "user-token";
    UserManager::shared().setCurrentUser(user);
    UserManager::shared().waitForPendingWrites();
    EXPECT_EQ(NetworkRequestManager::defaultParameters(),
              (Dictionary{{"email", "kc@x.io"}, {"authentication_token", "user-token"}, {"device", "ios"}}));
    UserManager::resetShared();
}

// Runs inside a child process whose session bus has no secret service (see below).
TEST(KeychainWithoutSecretService, ChildReportsNoSecretService) {
    if (!std::getenv("OV_KEYCHAIN_CHILD")) {
        GTEST_SKIP() << "runs only as the child of NoSecretServiceIsAClearError";
    }
    const std::string service = test::useUniqueKeychainService();
    EXPECT_EQ(errorKind(Keychain::readPassword(service, "auth_token")), Kind::noSecretService);
    auto error = Keychain::savePassword(service, "auth_token", "secret-value");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::noSecretService);
    EXPECT_NE(error->message.find("No secret service"), std::string::npos) << error->message;
    EXPECT_EQ(Keychain::authToken(), std::nullopt);
    EXPECT_FALSE(UserManager::shared().isLoggedIn());
}

// Runs inside a child process whose session bus has no secret service (see below): the record
// of an earlier version that holds the token stays as it is, so no start loses the token.
TEST(KeychainWithoutSecretService, ChildKeepsAnOlderRecordWhileTheKeychainCannotTakeItsToken) {
    if (!std::getenv("OV_KEYCHAIN_CHILD")) {
        GTEST_SKIP() << "runs only as the child of NoSecretServiceIsAClearError";
    }
    test::useUniqueKeychainService();
    const nlohmann::json legacy = {{"email", "old@x.io"}, {"authentication_token", "old-token"}};
    platform::UserDefaults::standard().setData(UserManager::userDetailsKey, legacy.dump());
    UserManager::resetShared();
    ASSERT_TRUE(UserManager::shared().currentUser());
    UserManager::resetShared(); // waits for the writes
    const auto stored = platform::UserDefaults::standard().data(UserManager::userDetailsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(*stored, nullptr, false), legacy);
    ASSERT_TRUE(UserManager::shared().currentUser());
    EXPECT_EQ(UserManager::shared().currentUser()->authToken, "old-token");
    UserManager::resetShared();
}

// Runs inside a child process whose secret service never answers (see below): each call gives
// up at its time limit instead of blocking its caller, and a failed read is not repeated at once.
TEST(KeychainWithoutSecretService, ChildGivesUpOnASilentSecretService) {
    if (!std::getenv("OV_KEYCHAIN_SILENT_CHILD")) {
        GTEST_SKIP() << "runs only as the child of SilentSecretServiceCostsAtMostTheTimeLimit";
    }
    // This process owns the service's name and swallows every call to it without an answer.
    class Silent final : public QDBusVirtualObject {
    public:
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
    } silent;
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject("/", &silent, QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService("org.freedesktop.secrets"));

    platform::Keychain::setCallTimeLimit(std::chrono::milliseconds(500));
    const std::string service = test::useUniqueKeychainService();
    const auto start = std::chrono::steady_clock::now();
    const auto result = Keychain::readPassword(service, "auth_token");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(errorKind(result), Kind::noSecretService);
    ASSERT_TRUE(result.error());
    EXPECT_NE(result.error()->message.find("did not answer within 500 ms"), std::string::npos)
        << result.error()->message;
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the bus's own 25 s timeout is not what ends it";

    EXPECT_EQ(Keychain::authToken(), std::nullopt);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(Keychain::authToken(), std::nullopt);
    EXPECT_EQ(Keychain::email(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));
}

// A session bus with no secret service on it: its own dbus-daemon without service files, so
// nothing can be started on demand.
class PrivateBus {
public:
    PrivateBus() {
        dir_ = test::makeTempDir("ov-bus");
        auto config = dir_ / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << dir_.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        daemon_.start("dbus-daemon",
                      {"--nofork", "--print-address=1", QString::fromStdString("--config-file=" + config.string())});
        if (daemon_.waitForStarted(5000)) {
            while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {}
            address_ = daemon_.readLine().trimmed().toStdString();
        }
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
        std::filesystem::remove_all(dir_);
    }
    const std::string& address() const { return address_; }

private:
    std::filesystem::path dir_;
    QProcess daemon_;
    std::string address_;
};

// Runs one test of this binary in a child process whose session bus is `address`.
std::pair<int, std::string> runChild(const std::string& address, const char* marker, const char* test) {
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address));
    environment.insert(marker, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString("--gtest_filter=") + test});
    if (!child.waitForFinished(120000)) return {-1, "the child did not finish"};
    return {child.exitCode(), child.readAll().toStdString()};
}

TEST(KeychainWithoutSecretService, SilentSecretServiceCostsAtMostTheTimeLimit) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    const auto [status, output] = runChild(bus.address(), "OV_KEYCHAIN_SILENT_CHILD",
                                           "KeychainWithoutSecretService.ChildGivesUpOnASilentSecretService");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(KeychainWithoutSecretService, NoSecretServiceIsAClearError) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/ov-test-bus")}) {
        const auto [status, output] =
            runChild(address, "OV_KEYCHAIN_CHILD",
                     "KeychainWithoutSecretService.ChildReportsNoSecretService:"
                     "KeychainWithoutSecretService.ChildKeepsAnOlderRecordWhileTheKeychainCannotTakeItsToken");
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
        EXPECT_EQ(output.find("secret-value"), std::string::npos) << "a secret reached the output";
        EXPECT_EQ(output.find("old-token"), std::string::npos) << "a secret reached the output";
    }
}

} // namespace
} // namespace ov
