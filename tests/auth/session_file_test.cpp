#include "auth/auth_manager.h"
#include "platform/programs.h"
#include "platform/user_files.h"
#include "sandbox/backend/auth_service.h"
#include "support/dates.h"
#include "support/scope_guard.h"
#include "tests/auth/auth_fixture.h"

namespace zephyn {
namespace {

using sandbox::AuthService;
using testing::HasSubstr;
using testing::StartsWith;

// Made once by an independent Fernet implementation, with this key.
constexpr std::string_view FIXTURE_KEY = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr std::string_view FIXTURE_TOKEN =
    "gAAAAABlU_EAtQ3lXqOncBzL_FFfm-n2O6CJrbFwOhyNTTZD0SGlQzANRtiTmBKH3-87dOFQXsUCKgmq54S7PsiRV9a3-fmpiXaP7WZkXM9MUapKK"
    "mJz6QylnNhYaJjT2KFYQvi_QvR8nXcett-KzXObvvEN9a4-gP3x0kccH2kY4gENFvSRxaVFvM491yA6OvxAdkyudWB91XOoZnfokl1cKLydVgQE"
    "EKFqfDANKv6eledSwJSJTW8SjzdW3UCK-Igpwm6wuQzT-NeBd9073Laz5rW2Mj0LWg==";

TEST(Fernet, OpensTheTokenOfAnotherImplementationAndRefusesAChangedOrCutOne) {
    const std::optional<Fernet> cipher = Fernet::from_key(FIXTURE_KEY);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->decrypt(FIXTURE_TOKEN),
              R"({"access_token": "fixture-access", "refresh_token": "fixture-refresh", )"
              R"("user": {"email": "fixture@example.org"}, "expires_at": "2099-01-01T00:00:00"})");

    std::string changed{FIXTURE_TOKEN};
    changed[60] = changed[60] == 'A' ? 'B' : 'A';
    const std::string cut = std::string{FIXTURE_TOKEN.substr(0, FIXTURE_TOKEN.size() - 24)} + "====";
    for (const std::string& token : {changed, cut, std::string{FIXTURE_TOKEN.substr(0, 40)}, std::string{}}) {
        EXPECT_THROW(cipher->decrypt(token), FernetError) << token;
    }
    EXPECT_THROW(Fernet::from_key(Fernet::generate_key())->decrypt(FIXTURE_TOKEN), FernetError);

    const std::string key = Fernet::generate_key();
    EXPECT_EQ(key.size(), 44U);
    EXPECT_EQ(key.back(), '=');
    const WallTime now = std::chrono::system_clock::now();
    const std::string token = Fernet::from_key(key)->encrypt("ünïcode plaintext", now);
    EXPECT_NE(token, Fernet::from_key(key)->encrypt("ünïcode plaintext", now));
    EXPECT_EQ(Fernet::from_key(key)->decrypt(token), "ünïcode plaintext");

    for (const std::string_view bad : {"", "short", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", "not base64!"}) {
        EXPECT_FALSE(Fernet::from_key(bad)) << bad;
    }
}

using SessionFileTest = AuthTest;

TEST_F(SessionFileTest, TheFirstStartMakesAHiddenKeyAndAsksNothing) {
    Console console;
    const auto manager = make_manager();
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(manager->restore_outcome(), RestoreOutcome::no_session);
    EXPECT_TRUE(world.internet.history().empty());
    EXPECT_EQ(manager->session_file(), session_path());
    EXPECT_TRUE(Fernet::from_key(key()));
    EXPECT_EQ(key().size(), 44U);
    // The file holds the key protected for the user, not in the clear.
    EXPECT_EQ(read_file(key_path()).find(key()), std::string::npos);
    EXPECT_EQ(world.machine.history("attrib"),
              (std::vector<Arguments>{{platform::system_program("attrib.exe"), "+h", path_text(key_path())}}));

    const std::string key = read_file(key_path());
    make_manager();
    EXPECT_EQ(read_file(key_path()), key);
    EXPECT_EQ(world.machine.history("attrib").size(), 1U);
}

TEST_F(SessionFileTest, WithoutLocalAppDataThereIsNoSessionManager) {
    AuthSettings none = settings();
    none.local_app_data.reset();
    EXPECT_THROW(make_manager(none), std::runtime_error);
}

enum class FileAfter { unchanged, rewritten, gone };

struct RestoreCase {
    const char* name;
    /// Builds the stored record from good tokens and the current time.
    std::function<Json(const AuthResult& good, WallTime now)> record;
    std::function<void(sandbox::World&)> trouble;
    std::string console;
    RestoreOutcome outcome;
    FileAfter file;
};

Json record_of(Json access, Json refresh, Json user, std::optional<Json> expires) {
    Json record = Json::object();
    record["access_token"] = std::move(access);
    record["refresh_token"] = std::move(refresh);
    record["user"] = std::move(user);
    if (expires) record["expires_at"] = std::move(*expires);
    return record;
}

Json stored_user() {
    return Json{{"email", AuthService::DEMO_EMAIL}, {"stored", true}};
}

Json in_a_day(WallTime now) {
    return iso_time(now + 24h, Zone::local);
}

TEST(SessionFile, TheRestoreChecksExpiryThenTheTokenThenOneRefresh) {
    const std::string restored = "[Auth] Session restored: demo@zephyn.test\n";
    const std::string cleared = "[Auth] Token invalid and refresh failed, clearing session\n";
    const std::string kept = "[Auth] The service could not be reached; the session is kept for the next start\n";
    const auto good = [](const AuthResult& tokens, WallTime now) {
        return record_of(*tokens.access_token, *tokens.refresh_token, stored_user(), in_a_day(now));
    };
    const auto stale_access = [](Json refresh) {
        return [refresh](const AuthResult&, WallTime now) {
            return record_of("stale", refresh, stored_user(), in_a_day(now));
        };
    };
    const auto good_refresh = [](const AuthResult& tokens, WallTime now) {
        return record_of("stale", *tokens.refresh_token, stored_user(), in_a_day(now));
    };
    const auto expiring = [](std::optional<Json> expires) {
        return [expires](const AuthResult& tokens, WallTime) {
            return record_of(*tokens.access_token, *tokens.refresh_token, stored_user(), expires);
        };
    };
    const auto no_trouble = [](sandbox::World&) {};

    const RestoreCase cases[] = {
        {"accepted", good, no_trouble, restored, RestoreOutcome::restored, FileAfter::unchanged},
        {"refreshed", good_refresh, no_trouble,
         "[Auth] Session saved\n[Auth] Session restored via refresh: demo@zephyn.test\n", RestoreOutcome::refreshed,
         FileAfter::rewritten},
        {"no refresh token", stale_access(nullptr), no_trouble, cleared, RestoreOutcome::refused, FileAfter::gone},
        {"empty refresh token", stale_access(""), no_trouble, cleared, RestoreOutcome::refused, FileAfter::gone},
        {"refresh token of another type", stale_access(12), no_trouble, cleared, RestoreOutcome::refused,
         FileAfter::gone},
        {"refresh refused", stale_access("unknown"), no_trouble, cleared, RestoreOutcome::refused, FileAfter::gone},
        {"refreshed without a user",
         [](const AuthResult& tokens, WallTime now) {
             return record_of("stale", *tokens.refresh_token, nullptr, in_a_day(now));
         },
         no_trouble, "[Auth] Session saved\n[Auth] Failed to load session: the session has no user record\n",
         RestoreOutcome::unreadable, FileAfter::gone},
        {"no expiry", expiring(std::nullopt), no_trouble, "[Auth] Session expired\n", RestoreOutcome::expired,
         FileAfter::gone},
        {"a date long past", expiring("2000-01-01"), no_trouble, "[Auth] Session expired\n", RestoreOutcome::expired,
         FileAfter::gone},
        {"a null expiry", expiring(nullptr), no_trouble,
         "[Auth] Failed to load session: the session's expiry is not a text\n", RestoreOutcome::unreadable,
         FileAfter::gone},
        {"an expiry with a zone", expiring("2999-01-01T00:00:00Z"), no_trouble,
         "[Auth] Failed to load session: the session's expiry names a time zone\n", RestoreOutcome::unreadable,
         FileAfter::gone},
        {"an expiry that is no date", expiring("soon"), no_trouble,
         "[Auth] Failed to load session: the session's expiry is not an ISO 8601 date\n", RestoreOutcome::unreadable,
         FileAfter::gone},
        {"offline", good, [](sandbox::World& w) { w.internet.set_online(false); }, kept,
         RestoreOutcome::backend_unreachable, FileAfter::unchanged},
        {"a check that stalls", good, [](sandbox::World& w) { w.faults.inject("user", {.kind = Fault::Kind::stall}); },
         kept, RestoreOutcome::backend_unreachable, FileAfter::unchanged},
        {"a check that meets 503", good, [](sandbox::World& w) { w.faults.inject("user", {.code = 503}); }, kept,
         RestoreOutcome::backend_unreachable, FileAfter::unchanged},
        {"a refresh that meets 500", good_refresh, [](sandbox::World& w) { w.faults.inject("token", {}); }, kept,
         RestoreOutcome::backend_unreachable, FileAfter::unchanged},
        {"a check throttled", good, [](sandbox::World& w) { w.faults.inject("user", sandbox::throttled(1)); }, kept,
         RestoreOutcome::backend_unreachable, FileAfter::unchanged},
        {"a refresh throttled", good_refresh,
         [](sandbox::World& w) { w.faults.inject("token", sandbox::throttled(1)); }, kept,
         RestoreOutcome::backend_unreachable, FileAfter::unchanged},
        {"a refresh that meets a concurrent one", good_refresh,
         [](sandbox::World& w) { w.faults.inject("token", sandbox::conflicting(1)); }, kept,
         RestoreOutcome::backend_unreachable, FileAfter::unchanged},
        {"a check answered with rubbish", good,
         [](sandbox::World& w) { w.faults.inject("user", {.kind = Fault::Kind::rubbish}); }, kept,
         RestoreOutcome::backend_unreachable, FileAfter::unchanged},
    };
    for (const RestoreCase& row : cases) {
        SCOPED_TRACE(row.name);
        AuthWorld w;
        w.make_manager();
        const AuthResult tokens = w.client().sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
        w.store_record(row.record(tokens, w.clock.wall()));
        const std::string stored = read_file(w.session_path());
        const std::size_t token_requests = w.world.internet.history("token").size();
        row.trouble(w.world);

        Console console;
        const auto manager = w.make_manager();
        EXPECT_EQ(console.text(), row.console);
        EXPECT_EQ(manager->restore_outcome(), row.outcome);
        const bool signed_in = row.outcome == RestoreOutcome::restored || row.outcome == RestoreOutcome::refreshed;
        EXPECT_EQ(manager->is_authenticated(), signed_in);
        EXPECT_LE(w.world.internet.history("token").size() - token_requests, 1U);
        switch (row.file) {
            case FileAfter::unchanged: EXPECT_EQ(read_file(w.session_path()), stored); break;
            case FileAfter::gone: EXPECT_FALSE(file_exists(w.session_path())); break;
            case FileAfter::rewritten: {
                const Json record = w.saved_record();
                EXPECT_EQ(record["user"], stored_user());
                EXPECT_EQ(record["access_token"], *manager->access_token());
                EXPECT_NE(record["refresh_token"], *tokens.refresh_token);
                EXPECT_EQ(record["expires_at"],
                          iso_time(local_days_later(w.clock.wall(), std::chrono::days{30}), Zone::local));
                break;
            }
        }
        if (row.outcome == RestoreOutcome::restored) {
            EXPECT_EQ(manager->access_token(), tokens.access_token);
            EXPECT_EQ(member(*w.saved_record().find("user"), "stored"), true);
            EXPECT_EQ(manager->get_user_email(), AuthService::DEMO_EMAIL);
        }
        if (row.outcome == RestoreOutcome::expired) {
            EXPECT_TRUE(w.world.internet.history("user").empty());
        }
        if (row.outcome == RestoreOutcome::backend_unreachable) {
            // The next start tries again, and finds the service.
            w.world.faults.lift_all();
            w.world.internet.set_online(true);
            Console quiet;
            EXPECT_TRUE(w.make_manager()->is_authenticated());
        }
    }
}

TEST_F(SessionFileTest, TheExpiryIsStrictToTheMicrosecond) {
    make_manager();
    const AuthResult tokens = client().sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    // On a whole microsecond, so that the file can name this very moment.
    const WallTime wall = clock.wall();
    clock.sleep(std::chrono::ceil<std::chrono::microseconds>(wall) - wall);
    const WallTime now = clock.wall();
    for (const auto& [expires, outcome] :
         {std::pair{now, RestoreOutcome::restored}, std::pair{now - 1us, RestoreOutcome::expired}}) {
        store_record(
            record_of(*tokens.access_token, *tokens.refresh_token, stored_user(), iso_time(expires, Zone::local)));
        Console quiet;
        EXPECT_EQ(make_manager()->restore_outcome(), outcome);
    }
}

TEST_F(SessionFileTest, ASessionThatCannotBeOpenedIsDeletedAndTheStartGoesOn) {
    make_manager();
    const std::string key = AuthWorld::key();
    const std::pair<std::string, std::string> cases[] = {
        {"", "[Auth] Failed to load session: the token is cut short\n"},
        {std::string{FIXTURE_TOKEN}, "[Auth] Failed to load session: the token fails authentication\n"},
        {Fernet::from_key(key)->encrypt("[1, 2]", clock.wall()),
         "[Auth] Failed to load session: the session is not a JSON object\n"},
        {Fernet::from_key(key)->encrypt("{\"a\": \"\xff\"}", clock.wall()),
         "[Auth] Failed to load session: the session is not a JSON object\n"},
    };
    for (const auto& [contents, line] : cases) {
        write_file(session_path(), contents);
        Console console;
        EXPECT_EQ(make_manager()->restore_outcome(), RestoreOutcome::unreadable);
        EXPECT_EQ(console.text(), line);
        EXPECT_FALSE(file_exists(session_path()));
    }

    // One that cannot be deleted is forgotten all the same.
    create_folders(session_path() / "in the way");
    Console console;
    const auto manager = make_manager();
    EXPECT_THAT(console.text(), HasSubstr("[Auth] Failed to delete session file; it stays\n"));
    EXPECT_FALSE(manager->is_authenticated());
}

TEST_F(SessionFileTest, AKeyThatIsGoneOrBrokenIsMadeAnewAndTheOldSessionDropped) {
    for (const std::string& broken : std::vector<std::string>{"", "not a key", std::string(44, '!')}) {
        make_manager()->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
        broken.empty() ? void(remove_file(key_path())) : write_file(key_path(), broken);
        Console console;
        const auto manager = make_manager();
        EXPECT_EQ(manager->restore_outcome(), RestoreOutcome::unreadable) << broken;
        EXPECT_THAT(console.text(), HasSubstr("[Auth] Failed to load session: the token fails authentication\n"));
        EXPECT_FALSE(file_exists(session_path()));
        EXPECT_TRUE(Fernet::from_key(key()));
        EXPECT_TRUE(manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD).success);
        Console quiet;
        EXPECT_EQ(make_manager()->restore_outcome(), RestoreOutcome::restored);
        make_manager()->sign_out();
    }
}

TEST_F(SessionFileTest, AKeyInTheClearStillRestoresTheSessionAndIsStoredProtected) {
    make_manager()->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const std::string plain = key();
    // As a release before the key's protection left it.
    write_file(key_path(), plain);

    Console console;
    const auto manager = make_manager();
    EXPECT_EQ(manager->restore_outcome(), RestoreOutcome::restored);
    EXPECT_THAT(console.text(), HasSubstr("[Auth] The key file was in the clear; it is now protected for this user\n"));
    EXPECT_EQ(key(), plain);
    EXPECT_EQ(read_file(key_path()).find(plain), std::string::npos);
    EXPECT_EQ(world.machine.history("attrib").size(), 2U);

    Console again;
    EXPECT_EQ(make_manager()->restore_outcome(), RestoreOutcome::restored);
    EXPECT_THAT(again.text(), testing::Not(HasSubstr("in the clear")));
}

TEST_F(SessionFileTest, NoSessionOrKeyIsWrittenOrRemovedThroughALink) {
    const fs::path outside = world.disk / "elsewhere";
    create_folders(outside);
    write_file(outside / "target", "precious");
    platform::confine_user_folder(folder());
    const ScopeGuard unconfine{[] { platform::confine_user_folder({}); }};
    for (const fs::path& name : {session_path(), key_path()}) {
        SCOPED_TRACE(path_text(name));
        fs::remove_all(folder());
        create_folders(folder());
        std::error_code error;
        fs::create_symlink(outside / "target", name, error);
        if (error) GTEST_SKIP() << "this system does not let the test make a link";
        Console console;
        const auto manager = make_manager();
        manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
        manager->sign_out();
        EXPECT_THAT(console.text(), HasSubstr("Failed to "));
        EXPECT_THAT(log.text(), HasSubstr("Refused to "));
        EXPECT_EQ(read_file(outside / "target"), "precious");
        EXPECT_TRUE(fs::is_symlink(name));
    }
}

TEST_F(SessionFileTest, AKeyThatCannotBeReadLeavesBothFilesAloneUntilTheNextStart) {
    make_manager()->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const std::string key = read_file(key_path());
    const std::string stored = read_file(session_path());
    // Not a file: reading it fails as reading a file that another program holds does.
    remove_file(key_path());
    create_folders(key_path() / "in the way");

    Console console;
    const auto manager = make_manager();
    EXPECT_EQ(manager->restore_outcome(), RestoreOutcome::key_unreadable);
    EXPECT_FALSE(manager->is_authenticated());
    EXPECT_THAT(console.text(), HasSubstr("[Auth] The key file could not be read; both files are left as they are: "));
    EXPECT_TRUE(world.internet.history("user").empty());
    // A sign-in of this run is not saved with a key that the next start could not open.
    Console signing_in;
    EXPECT_TRUE(manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD).success);
    EXPECT_EQ(signing_in.text(), "[Auth] The session is kept for this run only: the key file could not be read\n");
    EXPECT_EQ(read_file(session_path()), stored);
    EXPECT_TRUE(fs::is_directory(key_path()));

    fs::remove_all(key_path());
    write_file(key_path(), key);
    Console quiet;
    EXPECT_EQ(make_manager()->restore_outcome(), RestoreOutcome::restored);
}

TEST_F(SessionFileTest, AFailedSaveKeepsTheSessionBefore) {
    const auto manager = make_manager();
    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const std::string stored = read_file(session_path());
    create_folders(fs::path{session_path()} += ".tmp");

    Console console;
    EXPECT_TRUE(manager->refresh_jwt());
    EXPECT_THAT(console.text(), StartsWith("[Auth] Failed to save session: "));
    EXPECT_EQ(read_file(session_path()), stored);
    EXPECT_TRUE(manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD).success);
    EXPECT_EQ(read_file(session_path()), stored);
}

TEST_F(SessionFileTest, ALegacySessionIsTakenOverOnlyIntoAFolderThatNeverHadOne) {
    // The legacy folder as an earlier release left it.
    const fs::path legacy = world.disk / "AppData" / "Trelvik";
    {
        const auto earlier = make_manager();
        earlier->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
        create_folders(legacy);
        fs::copy_file(session_path(), legacy / "session.dat");
        // Earlier releases kept the key in the clear.
        write_file(legacy / ".key", key());
    }
    fs::remove_all(folder());

    Console console;
    const auto manager = make_manager();
    EXPECT_EQ(console.text(),
              "[Auth] Migrated session from Trelvik -> Zephyn\n"
              "[Auth] The key file was in the clear; it is now protected for this user\n"
              "[Auth] Session restored: demo@zephyn.test\n");
    EXPECT_EQ(key(), read_file(legacy / ".key"));
    EXPECT_EQ(fs::last_write_time(session_path()), fs::last_write_time(legacy / "session.dat"));

    // After a sign-out the folder keeps its key, and the legacy session stays where it is.
    manager->sign_out();
    Console after;
    EXPECT_EQ(make_manager()->restore_outcome(), RestoreOutcome::no_session);
    EXPECT_EQ(after.text(), "");
    EXPECT_TRUE(file_exists(legacy / "session.dat"));

    // Without the legacy key the copy cannot be opened, and is dropped.
    fs::remove_all(folder());
    remove_file(legacy / ".key");
    Console keyless;
    EXPECT_EQ(make_manager()->restore_outcome(), RestoreOutcome::unreadable);
    EXPECT_THAT(keyless.text(), StartsWith("[Auth] Migrated session from Trelvik -> Zephyn\n"
                                           "[Auth] Failed to load session: "));
    EXPECT_FALSE(file_exists(session_path()));
}

}  // namespace
}  // namespace zephyn
