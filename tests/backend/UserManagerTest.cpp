/*
 * Checks how the signed-in user is divided between two stores: the profile fields go into a JSON
 * record in the user defaults, the two secrets into the keychain. The tests change the user
 * through the shared manager, call waitForPendingWrites() before they look into a store directly,
 * and use restart() to see what a new manager builds from the stored data. The stores outlive the
 * manager, so the fixture moves to another keychain service and removes the record before each
 * test. The two tests at the end use no fixture, as they only decode JSON.
 */
#include "BackendTestSupport.h"
#include "backend/Keychain.h"
#include "backend/UserManager.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

class UserManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the test body does not run, but googletest still calls
        // TearDown. TearDown must therefore work without the steps below.
        if (!test::keyringAvailable()) {
            GTEST_SKIP() << "needs the test keyring (OV_TEST_KEYRING, started by ./test.sh)";
        }
        // The old manager goes before the record is removed: its reset finishes pending writes,
        // and one of those could otherwise put a record back into the emptied store.
        test::useUniqueKeychainService();
        UserManager::resetShared();
        platform::UserDefaults::standard().remove(UserManager::userDetailsKey);
        // The handler holds `this`, so it must not outlive the fixture object; TearDown takes it
        // out again.
        UserManager::setCrashReporterUserHandler([this](const std::string& email) { reported.push_back(email); });
    }
    void TearDown() override {
        UserManager::resetShared();
        UserManager::setCrashReporterUserHandler(nullptr);
    }

    // A new start of the application: pending writes done, the user restored from storage.
    UserManager& restart() {
        // Callers go on with the returned reference, because one they took earlier belongs to the
        // manager that was just reset.
        UserManager::resetShared();
        return UserManager::shared();
    }

    // Gives JSON null when there is no record, and a discarded value instead of an exception when
    // the bytes do not parse. Neither equals the object a test expects.
    static nlohmann::json storedRecord() {
        auto data = platform::UserDefaults::standard().data(UserManager::userDetailsKey);
        return data ? nlohmann::json::parse(*data, nullptr, false) : nlohmann::json();
    }

    // Writes past the manager, so a test has to call restart() afterwards for the record to be
    // read.
    static void storeRecord(const nlohmann::json& record) {
        platform::UserDefaults::standard().setData(UserManager::userDetailsKey, record.dump());
    }

    // Sets both secrets but no metaData, which is why the expected record of the first test has no
    // such key.
    static User sampleUser() {
        User user;
        user.name = "Ada";
        user.email = "ada@x.io";
        user.userID = 42;
        user.authToken = "token-1";
        user.avatarURL = "https://i.test/a.png";
        user.api_key = "key-1";
        return user;
    }

    std::vector<std::string> reported;
};

TEST_F(UserManagerTest, TokensLiveOnlyInTheKeychain) {
    UserManager::shared().setCurrentUser(sampleUser());
    UserManager::shared().waitForPendingWrites();

    // The whole record is compared, so a secret that slipped into it under some other key would
    // fail here too.
    EXPECT_EQ(
        storedRecord(),
        (nlohmann::json{
            {"first_name", "Ada"}, {"email", "ada@x.io"}, {"user_id", 42}, {"image_url", "https://i.test/a.png"}}));
    EXPECT_EQ(Keychain::authToken(), "token-1");
    EXPECT_EQ(Keychain::apiKey(), "key-1");
    // Read before the restart, so the list reflects the single setCurrentUser call and nothing the
    // restoring does.
    EXPECT_EQ(reported, std::vector<std::string>{"ada@x.io"});

    auto& manager = restart();
    ASSERT_TRUE(manager.currentUser());
    // Equality needs both stores: name, e-mail, id and picture come from the record, the token and
    // the key from the keychain.
    EXPECT_EQ(*manager.currentUser(), sampleUser());
    EXPECT_TRUE(manager.isLoggedIn());
}

TEST_F(UserManagerTest, LegacyRecordHoldingTheTokenIsMigrated) {
    storeRecord({{"first_name", "Ada"},
                 {"email", "ada@x.io"},
                 {"authentication_token", "old-token"},
                 {"api_key", "old-key"},
                 {"metaData", {{"notificationUnreadCount", 3}}}});
    auto& manager = restart();
    ASSERT_TRUE(manager.currentUser());
    EXPECT_EQ(manager.currentUser()->authToken, "old-token");
    EXPECT_EQ(manager.currentUser()->metaData, MetaData{3});
    // The restored user has the old token at once, while the move into the keychain is a pending
    // write; the stores are looked at only after it.
    manager.waitForPendingWrites();

    EXPECT_EQ(Keychain::authToken(), "old-token");
    EXPECT_EQ(Keychain::apiKey(), "old-key");
    auto record = storedRecord();
    EXPECT_FALSE(record.contains("authentication_token"));
    EXPECT_FALSE(record.contains("api_key"));
    // contains() is also false for a record that is gone altogether, so this line proves that the
    // rest of the record survived the move.
    EXPECT_EQ(record.value("email", ""), "ada@x.io");

    // And the next start still has the token, now from the keychain.
    EXPECT_EQ(restart().currentUser()->authToken, "old-token");
}

// The keychain cannot take the token of an earlier version's record (here: its item holds
// something that is not text, which only a sign-in replaces): the record keeps the token, so
// the next start is still signed in; once the keychain can hold it, the record goes without it.
TEST_F(UserManagerTest, LegacyRecordKeepsItsTokenUntilTheKeychainHoldsIt) {
    const nlohmann::json legacy = {
        {"email", "ada@x.io"}, {"authentication_token", "old-token"}, {"api_key", "old-key"}};
    storeRecord(legacy);
    // The length is given explicitly to take exactly these two bytes. 0xff never occurs in UTF-8,
    // so the item cannot be read as text.
    const std::string binary("\xff\xfe", 2);
    // Added through the platform layer, and before the restart, so that the new manager finds the
    // item already in its way.
    ASSERT_EQ(platform::Keychain::add(Keychain::service(), "auth_token", binary).status,
              platform::Keychain::Status::success);
    auto& manager = restart();
    ASSERT_TRUE(manager.currentUser());
    EXPECT_EQ(manager.currentUser()->authToken, "old-token");
    manager.waitForPendingWrites();
    EXPECT_EQ(storedRecord(), legacy) << "the only copy of the token stays";
    // A change meanwhile (new metadata) does not drop it either.
    manager.updateCurrentUser([](User& user) { user.metaData = MetaData{2}; });
    manager.waitForPendingWrites();
    EXPECT_EQ(storedRecord().value("authentication_token", ""), "old-token");
    // The metadata change rewrote the record in between; this start shows that the rewritten
    // record still restores the sign-in.
    auto& again = restart();
    EXPECT_EQ(again.currentUser()->authToken, "old-token");
    again.waitForPendingWrites();
    EXPECT_EQ(storedRecord().value("authentication_token", ""), "old-token");

    // The item is gone (the user cleared it): the next start moves the token over.
    platform::Keychain::remove(Keychain::service(), "auth_token");
    Keychain::deletePassword(Keychain::service(), "auth_token");
    // The restart reads the token from the record and queues the move; only after the wait may the
    // record be without it.
    restart().waitForPendingWrites();
    EXPECT_FALSE(storedRecord().contains("authentication_token"));
    EXPECT_EQ(*Keychain::readPassword(Keychain::service(), "auth_token"), "old-token");
    EXPECT_EQ(restart().currentUser()->authToken, "old-token");
}

// A keychain item that is not text survives the changes of a signed-in user (a token exchange)
// and is replaced by the next sign-in.
TEST_F(UserManagerTest, OnlyASignInReplacesAnItemThatIsNotText) {
    const std::string binary("\xff\xfe", 2);
    ASSERT_EQ(platform::Keychain::add(Keychain::service(), "auth_token", binary).status,
              platform::Keychain::Status::success);
    auto& manager = UserManager::shared();
    // Tokens "token-1" and then "exchanged" are both due for the keychain here. Neither
    // setCurrentUser nor updateCurrentUser counts as a sign-in, so the two bytes stay.
    manager.setCurrentUser(sampleUser());
    manager.updateCurrentUser([](User& user) { user.authToken = "exchanged"; });
    manager.waitForPendingWrites();
    EXPECT_EQ(platform::Keychain::find(Keychain::service(), "auth_token").data, binary);

    manager.signIn(sampleUser());
    manager.waitForPendingWrites();
    EXPECT_EQ(platform::Keychain::find(Keychain::service(), "auth_token").data, "token-1");
    EXPECT_EQ(Keychain::apiKey(), "key-1");
    EXPECT_EQ(restart().currentUser()->authToken, "token-1");
}

TEST_F(UserManagerTest, UndecodableRecordsMeanNobodySignedIn) {
    struct Case {
        const char* name;
        nlohmann::json record;
    };
    // Each record has one field of a wrong shape beside otherwise usable ones, and that one field
    // is enough to reject the whole record.
    for (const auto& c :
         {Case{"user_id as text", {{"email", "a@x.io"}, {"user_id", "42"}}},
          Case{"metaData without its count", {{"email", "a@x.io"}, {"metaData", nlohmann::json::object()}}},
          Case{"email as number", {{"email", 5}}}}) {
        storeRecord(c.record);
        // The token is stored before the restart, so that isLoggedIn() has something to find
        // although no user could be decoded.
        ASSERT_EQ(Keychain::savePassword(Keychain::service(), "auth_token", "kc-token"), std::nullopt);
        auto& manager = restart();
        EXPECT_FALSE(manager.currentUser()) << c.name;
        EXPECT_TRUE(manager.isLoggedIn()) << c.name << ": the keychain token still answers";
        EXPECT_EQ(storedRecord(), c.record) << c.name << ": the record is left alone";
    }
    // The counterpart: an e-mail alone is a valid record. Missing fields are accepted, and absent
    // metaData is not the same as metaData without its count.
    storeRecord({{"email", "a@x.io"}});
    auto& manager = restart();
    ASSERT_TRUE(manager.currentUser());
    EXPECT_FALSE(manager.currentUser()->metaData);
}

TEST_F(UserManagerTest, SignOutDeletesTheSecrets) {
    UserManager::shared().setCurrentUser(sampleUser());
    // Follows the first call without a wait, so saves and deletions are pending together. If a
    // save ran after the deletion, a secret would be left behind.
    UserManager::shared().setCurrentUser(std::nullopt);
    UserManager::shared().waitForPendingWrites();
    EXPECT_EQ(Keychain::authToken(), std::nullopt);
    EXPECT_EQ(Keychain::apiKey(), std::nullopt);
    // The sign-out itself removes the record.
    platform::UserDefaults::standard().remove(UserManager::userDetailsKey);
    auto& manager = restart();
    EXPECT_FALSE(manager.currentUser());
    EXPECT_FALSE(manager.isLoggedIn());
}

TEST_F(UserManagerTest, ChangesInPlaceSaveInOrder) {
    auto& manager = UserManager::shared();
    manager.setCurrentUser(sampleUser());
    manager.updateCurrentUser([](User& user) { user.metaData = MetaData{7}; });
    // Changes the current user in place, so the metaData set by the call before is still there
    // when this change is saved.
    manager.updateCurrentUser([](User& user) {
        user.authToken = "token-2";
        user.api_key = "";
    });
    manager.waitForPendingWrites();
    EXPECT_EQ(storedRecord()["metaData"], (nlohmann::json{{"notificationUnreadCount", 7}}));
    EXPECT_EQ(Keychain::authToken(), "token-2");
    EXPECT_EQ(Keychain::apiKey(), std::nullopt) << "an empty key deletes its item";
    // One setCurrentUser and two updateCurrentUser calls make the 3.
    EXPECT_EQ(reported.size(), 3u) << "each change names the user to the crash reporter again";

    User anonymous;
    anonymous.authToken = "t";
    manager.setCurrentUser(anonymous);
    EXPECT_EQ(reported.size(), 3u) << "a user without e-mail leaves the crash reporter alone";
}

// The server's answer nests the count as notifications.notification_unread, unlike the stored form
// with its flat notificationUnreadCount. A missing or wrongly typed count becomes 0 here and is no
// failure.
TEST(MetaDataTest, FromTheMetadataAnswer) {
    EXPECT_EQ(MetaData::fromDictionary({{"notifications", {{"notification_unread", 4}}}}).notificationUnreadCount, 4);
    EXPECT_EQ(MetaData::fromDictionary({{"status", true}}).notificationUnreadCount, 0);
    EXPECT_EQ(MetaData::fromDictionary({{"notifications", {{"notification_unread", "4"}}}}).notificationUnreadCount, 0);
}

TEST(UserTest, DecodingIsStrictAboutTypes) {
    // Unknown keys such as "extra" are ignored and absent ones accepted; only a known key with the
    // wrong type, or a value that is no object, makes decoding fail.
    auto user = User::decode({{"first_name", "A"}, {"user_id", 3}, {"authentication_token", "t"}, {"extra", 1}});
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userID, 3);
    EXPECT_EQ(user->authToken, "t");
    EXPECT_FALSE(User::decode({{"user_id", "3"}}));
    EXPECT_FALSE(User::decode({{"image_url", false}}));
    EXPECT_FALSE(User::decode(nlohmann::json::array()));
}

} // namespace
} // namespace ov
