#include "BackendTestSupport.h"
#include "backend/Keychain.h"
#include "backend/NetworkRequestManager.h"
#include "backend/UserManager.h"
#include "platform/Keychain.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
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
    const auto* error = std::get_if<Keychain::KeychainError>(&result);
    return error ? error->kind : Kind::unhandledError;
}

TEST_F(KeychainTest, ReadSaveReplaceDelete) {
    EXPECT_EQ(errorKind(Keychain::readPassword(service, "auth_token")), Kind::noPassword);
    EXPECT_EQ(Keychain::authToken(), std::nullopt);

    EXPECT_EQ(Keychain::savePassword(service, "auth_token", "first"), std::nullopt);
    EXPECT_EQ(std::get<std::string>(Keychain::readPassword(service, "auth_token")), "first");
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

TEST_F(KeychainTest, ItemThatIsNotTextIsNeitherReadNorOverwritten) {
    const std::string binary("\xff\xfe\x00\x01", 4);
    ASSERT_EQ(platform::Keychain::add(service, "auth_token", binary).status, platform::Keychain::Status::success);
    EXPECT_EQ(errorKind(Keychain::readPassword(service, "auth_token")), Kind::unexpectedPasswordData);
    EXPECT_EQ(Keychain::authToken(), std::nullopt);

    auto error = Keychain::savePassword(service, "auth_token", "new");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::unexpectedPasswordData);
    EXPECT_EQ(platform::Keychain::find(service, "auth_token").data, binary) << "the old data stays";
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

TEST(KeychainWithoutSecretService, NoSecretServiceIsAClearError) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/ov-test-bus")}) {
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address));
        environment.insert("OV_KEYCHAIN_CHILD", "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=KeychainWithoutSecretService.ChildReportsNoSecretService"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(output.find("secret-value"), std::string::npos) << "a secret reached the output";
    }
}

} // namespace
} // namespace ov
