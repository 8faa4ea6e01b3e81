#include "auth/auth_manager.h"

#include <future>

#include "platform/data_protection.h"
#include "sandbox/backend/auth_service.h"
#include "support/dates.h"
#include "support/thread.h"
#include "tests/auth/auth_fixture.h"

namespace zephyn {
namespace {

using sandbox::AuthService;
using testing::HasSubstr;
using testing::Not;

using AuthManagerTest = AuthTest;

TEST_F(AuthManagerTest, ASignInLastsIntoTheNextStart) {
    auto manager = make_manager();
    EXPECT_FALSE(manager->is_authenticated());
    Console console;
    const AuthResult result = manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    EXPECT_EQ(console.text(), "[Auth] Session saved\n");

    ASSERT_TRUE(result.success);
    EXPECT_FALSE(result.access_token || result.refresh_token || result.expires_at);
    EXPECT_EQ(member(*result.user, "email"), AuthService::DEMO_EMAIL);
    EXPECT_TRUE(manager->is_authenticated());
    EXPECT_TRUE(world.auth.user_id_for(manager->access_token().value()));
    EXPECT_EQ(manager->get_user_email(), AuthService::DEMO_EMAIL);
    EXPECT_EQ(manager->get_user_name(), "Demo");

    const Json record = saved_record();
    EXPECT_EQ(record["access_token"], *manager->access_token());
    EXPECT_EQ(record["user"], *result.user);
    EXPECT_EQ(record["expires_at"], iso_time(local_days_later(clock.wall(), std::chrono::days{30}), Zone::local));
    const std::string stored = read_file(session_path());

    Console restart;
    const auto restored = make_manager();
    EXPECT_EQ(restart.text(), "[Auth] Session restored: demo@zephyn.test\n");
    EXPECT_EQ(restored->restore_outcome(), RestoreOutcome::restored);
    EXPECT_EQ(restored->access_token(), manager->access_token());
    EXPECT_EQ(read_file(session_path()), stored);
}

TEST_F(AuthManagerTest, AFailedSignInChangesNothing) {
    auto manager = make_manager();
    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const auto token = manager->access_token();
    const std::string stored = read_file(session_path());

    EXPECT_EQ(manager->sign_in(AuthService::DEMO_EMAIL, "wrong").error, "Invalid credentials");
    world.faults.inject("token", {.kind = Fault::Kind::rubbish, .output = R"({"user": {"email": "x@y.org"}})"});
    EXPECT_FALSE(manager->sign_in("x@y.org", "pw").success);
    EXPECT_EQ(manager->access_token(), token);
    EXPECT_EQ(read_file(session_path()), stored);
}

TEST_F(AuthManagerTest, ARefreshRotatesTheTokensAndSavesThem) {
    auto manager = make_manager();
    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const Json before = saved_record();
    clock.sleep(24h);

    Console console;
    EXPECT_TRUE(manager->refresh_jwt());
    EXPECT_EQ(console.text(), "[Auth] Session saved\n");
    const Json after = saved_record();
    EXPECT_NE(after["refresh_token"], before["refresh_token"]);
    EXPECT_EQ(after["access_token"], *manager->access_token());
    EXPECT_EQ(after["user"], before["user"]);
    EXPECT_EQ(after["expires_at"], iso_time(local_days_later(clock.wall(), std::chrono::days{30}), Zone::local));
    EXPECT_TRUE(world.auth.user_id_for(*manager->access_token()));
    EXPECT_TRUE(manager->refresh_jwt());  // with the rotated token

    // An answer without a new refresh token keeps the old one.
    world.faults.inject("token", {.kind = Fault::Kind::rubbish, .times = 1, .output = R"({"access_token": "plain"})"});
    const Json kept = saved_record()["refresh_token"];
    EXPECT_TRUE(manager->refresh_jwt());
    EXPECT_EQ(manager->access_token(), "plain");
    EXPECT_EQ(saved_record()["refresh_token"], kept);
}

TEST_F(AuthManagerTest, ARefusedRefreshKeepsEverythingAndSaysSo) {
    auto manager = make_manager();
    EXPECT_FALSE(manager->refresh_jwt());
    EXPECT_TRUE(world.internet.history().empty());

    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const auto token = manager->access_token();
    const std::string stored = read_file(session_path());
    world.auth.revoke_sessions(AuthService::DEMO_EMAIL);
    Console console;
    EXPECT_FALSE(manager->refresh_jwt());
    EXPECT_EQ(console.text(), "[Auth] Refresh failed: [HTTP 400] Invalid Refresh Token: Refresh Token Not Found\n");
    EXPECT_TRUE(manager->is_authenticated());
    EXPECT_EQ(manager->access_token(), token);
    EXPECT_EQ(read_file(session_path()), stored);

    // The service's words cannot forge a line of their own.
    world.faults.inject("token", {.code = 400, .output = R"({"msg": "no\r\n[Auth] Session restored: x@y.org"})"});
    Console forged;
    EXPECT_FALSE(manager->refresh_jwt());
    EXPECT_EQ(forged.text(), "[Auth] Refresh failed: [HTTP 400] no\\r\\n[Auth] Session restored: x@y.org\n");
}

TEST(AuthManager, ARefreshThatEndsAfterTheSessionChangedChangesNothing) {
    for (const bool sign_in_again : {false, true}) {
        SCOPED_TRACE(sign_in_again ? "signed in anew" : "signed out");
        Simulation simulation;
        sandbox::World& w = simulation.world;
        AuthManager manager{w.internet,
                            simulation.clock,
                            w.machine,
                            {BACKEND_URL, std::string{SUPABASE_PUBLISHABLE_KEY}, w.disk / "AppData"}};
        manager.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
        // The service keeps the session, so that its answer to the refresh is a good one.
        w.faults.inject("logout", {.kind = Fault::Kind::absent});
        std::optional<std::string> expected;
        w.faults.inject("token", {.kind = Fault::Kind::none, .matching = "refresh_token", .on_hit = [&] {
                                      if (sign_in_again) {
                                          manager.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
                                      } else {
                                          manager.sign_out();
                                      }
                                      expected = manager.access_token();
                                  }});
        Console console;
        EXPECT_FALSE(manager.refresh_jwt());
        EXPECT_THAT(console.text(), HasSubstr("[Auth] Refresh dropped: the session changed meanwhile\n"));
        EXPECT_EQ(w.internet.history("token").size(), sign_in_again ? 3U : 2U);
        EXPECT_EQ(manager.access_token(), expected);
        const fs::path session = w.disk / "AppData" / "Zephyn" / "session.dat";
        EXPECT_EQ(file_exists(session), sign_in_again);
        if (sign_in_again) {
            const auto cipher =
                Fernet::from_key(platform::unprotect_for_user(read_file(session.parent_path() / ".key")));
            EXPECT_EQ(parse_json(cipher->decrypt(read_file(session))).value()["access_token"], *expected);
        }
    }
}

TEST_F(AuthManagerTest, SignOutEndsTheSessionHereAndOnTheService) {
    auto manager = make_manager();
    EXPECT_TRUE(manager->sign_out());
    EXPECT_TRUE(world.internet.history().empty());

    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const std::string token = manager->access_token().value();
    EXPECT_TRUE(manager->sign_out());
    EXPECT_FALSE(manager->is_authenticated() || manager->access_token() || manager->get_user_email());
    EXPECT_FALSE(file_exists(session_path()));
    EXPECT_TRUE(file_exists(key_path()));
    EXPECT_FALSE(world.auth.user_id_for(token));

    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    world.internet.set_online(false);
    EXPECT_TRUE(manager->sign_out());
    EXPECT_FALSE(manager->is_authenticated() || file_exists(session_path()));
}

TEST_F(AuthManagerTest, ASessionFileThatCannotBeDeletedDoesNotStopSignOut) {
    auto manager = make_manager();
    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    remove_file(session_path());
    create_folders(session_path() / "in the way");
    Console console;
    EXPECT_TRUE(manager->sign_out());
    EXPECT_EQ(console.text(), "[Auth] Failed to delete session file; it stays\n");
    EXPECT_FALSE(manager->is_authenticated() || manager->access_token());
}

TEST_F(AuthManagerTest, OverlappingRefreshesLeaveOneWholeSession) {
    auto manager = make_manager();
    manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    std::vector<Thread> threads;
    threads.reserve(4);
    std::atomic<int> refreshed = 0;
    for (int index = 0; index < 4; ++index) {
        threads.push_back(start_thread("refresh-" + std::to_string(index), [&] {
            refreshed += manager->refresh_jwt() ? 1 : 0;
            EXPECT_TRUE(manager->access_token());
        }));
    }
    {
        Console quiet;
        for (const Thread& thread : threads) thread.join(clock);
    }
    EXPECT_GE(refreshed, 1);
    EXPECT_EQ(saved_record()["access_token"], *manager->access_token());
    EXPECT_TRUE(world.auth.user_id_for(*manager->access_token()));
}

TEST_F(AuthManagerTest, RefreshesTakeTurnsSoNoneSendsATokenTwoGenerationsOld) {
    for (const bool served : {true, false}) {
        SCOPED_TRACE(served ? "the first refresh is served" : "the first refresh meets 503");
        AuthWorld w;
        auto manager = w.make_manager();
        manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
        // While the first refresh's request is on its way, two more callers meet an expired token, one after the
        // other.
        std::vector<std::future<bool>> later;
        const auto refresh_meanwhile = [&] {
            later.push_back(std::async(std::launch::async, [&] { return manager->refresh_jwt(); }));
            // Long enough for a refresh that does not wait its turn to end.
            later.back().wait_for(500ms);
        };
        w.world.faults.inject("token", {.kind = served ? Fault::Kind::none : Fault::Kind::fail,
                                        .matching = "refresh_token",
                                        .times = 1,
                                        .code = 503,
                                        .on_hit = [&] {
                                            refresh_meanwhile();
                                            refresh_meanwhile();
                                        }});
        Console quiet;
        EXPECT_EQ(manager->refresh_jwt(), served);
        // The callers that waited have its answer, without a request of their own.
        for (std::future<bool>& result : later) EXPECT_EQ(result.get(), served);
        EXPECT_EQ(w.world.internet.history("token").size(), 2U);
        // The session lives on: the saved token is the current one, and it refreshes.
        EXPECT_EQ(w.saved_record()["access_token"], *manager->access_token());
        EXPECT_TRUE(manager->refresh_jwt());
        EXPECT_TRUE(w.world.auth.user_id_for(*manager->access_token()));
    }
}

TEST_F(AuthManagerTest, WithoutAuthenticationEverybodyCountsAsSignedIn) {
    AuthSettings open = settings();
    open.auth_enabled = false;
    auto manager = make_manager(open);
    EXPECT_TRUE(manager->is_authenticated());
    EXPECT_FALSE(manager->get_user_email());
    EXPECT_TRUE(manager->sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD).success);
}

TEST_F(AuthManagerTest, SignUpSendsTheNameOnlyWhenGivenAndSignsNobodyIn) {
    auto manager = make_manager();
    EXPECT_TRUE(manager->sign_up("ana@example.org", "password-1", "").success);
    EXPECT_TRUE(manager->sign_up("bo@example.org", "password-2", "Bo").success);
    const auto sent = world.internet.history("signup");
    EXPECT_THAT(sent.at(0).body, Not(HasSubstr("data")));
    EXPECT_THAT(sent.at(1).body, HasSubstr(R"("data": {"name": "Bo"})"));
    EXPECT_FALSE(manager->is_authenticated() || file_exists(session_path()));
}

TEST_F(AuthManagerTest, TheNameComesFromTheMetadataOrTheEmail) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"email": "ana@example.org", "user_metadata": {"name": "Ana Sá"}})", "Ana Sá"},
        {R"({"email": "bo@example.org", "user_metadata": {"name": ""}})", "bo"},
        {R"({"email": "no-at-sign"})", "no-at-sign"},
        {R"({"id": "1"})", ""},
        {R"({})", std::nullopt},
    };
    auto manager = make_manager();
    for (const auto& [user, name] : cases) {
        world.faults.inject("token", {.kind = Fault::Kind::rubbish,
                                      .times = 1,
                                      .output = std::string{R"({"access_token": "a", "user": )"} + user + "}"});
        Console quiet;
        ASSERT_TRUE(manager->sign_in("x@y.org", "pw").success);
        EXPECT_EQ(manager->get_user_name(), name) << user;
    }
}

}  // namespace
}  // namespace zephyn
