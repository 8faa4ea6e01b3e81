// A session manager against the sandbox's authentication service, with its console and its files at hand.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

#include "auth/auth_manager.h"
#include "config/settings.h"
#include "platform/data_protection.h"
#include "support/files.h"
#include "tests/harness/simulation.h"

namespace zephyn {

inline constexpr const char* BACKEND_URL = "https://project.sandbox.test";

/// Standard output from its making until `text()`, which may be called once.
class Console {
public:
    Console() { testing::internal::CaptureStdout(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() {
        if (!_taken) testing::internal::GetCapturedStdout();
    }

    std::string text() {
        _taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool _taken = false;
};

/// A world with the "attrib" tool, and the session manager's files at hand.
struct AuthWorld : Simulation {
    AuthWorld() {
        world.machine.install("attrib", [](sandbox::Process&) { return 0; });
        // The development stand-in of data protection keeps its key below XDG_CONFIG_HOME; Windows ignores it.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path_text(world.disk / "config")));
    }
    AuthWorld(const AuthWorld&) = delete;
    AuthWorld& operator=(const AuthWorld&) = delete;
    ~AuthWorld() { qunsetenv("XDG_CONFIG_HOME"); }

    AuthSettings settings() const {
        return {BACKEND_URL, std::string{SUPABASE_PUBLISHABLE_KEY}, world.disk / "AppData"};
    }
    std::unique_ptr<AuthManager> make_manager(AuthSettings given) {
        return std::make_unique<AuthManager>(world.internet, clock, world.machine, std::move(given));
    }
    std::unique_ptr<AuthManager> make_manager() { return make_manager(settings()); }
    SupabaseClient client() { return {world.internet, clock, BACKEND_URL, std::string{SUPABASE_PUBLISHABLE_KEY}}; }

    fs::path folder() const { return world.disk / "AppData" / "Zephyn"; }
    fs::path session_path() const { return folder() / "session.dat"; }
    fs::path key_path() const { return folder() / ".key"; }
    /// The key that ".key" holds protected for the user.
    std::string key() const { return platform::unprotect_for_user(read_file(key_path())); }

    /// The record in "session.dat", opened with ".key".
    Json saved_record() const {
        const std::string plaintext = Fernet::from_key(key())->decrypt(read_file(session_path()));
        return parse_json(plaintext).value();
    }
    /// Stores `record` as the session, under the key in ".key".
    void store_record(const Json& record) const {
        write_file(session_path(), Fernet::from_key(key())->encrypt(write_json(record), clock.wall()));
    }
};

class AuthTest : public testing::Test, public AuthWorld {};

}  // namespace zephyn
