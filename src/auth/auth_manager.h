// The one signed-in user of the process: the user record and the two tokens, kept across runs in the encrypted
// "session.dat" beside its key ".key". Its messages go to standard output as lines beginning "[Auth] " and never
// hold a token, a password or a key.
//
// Threads: the constructor runs its restore on the creating thread before any other can reach the manager. After
// that every operation may run on any thread, several at once; `refresh_jwt` typically runs on whichever thread a
// backend client meets HTTP 401. Refreshes take turns, and a turn lasts through the request and the save: each
// refresh rotates the refresh token, and the service revokes the whole session when it sees one two generations
// old. Nothing else waits for a turn, and no other lock is held across a request to the service.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "auth/fernet.h"
#include "auth/supabase_client.h"
#include "config/supabase_config.h"
#include "support/clock.h"
#include "support/guarded.h"
#include "support/http.h"
#include "support/json.h"
#include "support/process.h"

namespace zephyn {

struct AuthSettings {
    /// The backend's scheme and host, and its publishable key.
    std::string url;
    std::string publishable_key;
    /// The folder that LOCALAPPDATA names. Without it the manager cannot be made.
    std::optional<std::filesystem::path> local_app_data;
    bool auth_enabled = AUTH_ENABLED;
};

/// How the restore at construction ended.
enum class RestoreOutcome {
    /// There was no "session.dat".
    no_session,
    /// The stored access token was accepted.
    restored,
    /// A refresh of the stored refresh token was accepted, and the session saved anew.
    refreshed,
    /// The session's own expiry had passed; it was deleted without a request.
    expired,
    /// The service refused it; it was deleted.
    refused,
    /// It could not be read or did not hold a usable session; it was deleted.
    unreadable,
    /// The service gave no verdict: no answer, a 5xx, a 429 or 409, or an unreadable answer. Nobody is signed in,
    /// but the file stays for the next start.
    backend_unreachable,
    /// ".key" exists but could not be read (held by another program, or not a file). Nobody is signed in; both
    /// files stay as they are for the next start, and no session of this run is saved over them.
    key_unreadable,
};

class AuthManager {
public:
    /// Restores a stored session. Throws when `local_app_data` is missing or the session folder cannot be made.
    AuthManager(HttpClient& http, Clock& clock, ProcessRunner& processes, AuthSettings settings);
    AuthManager(const AuthManager&) = delete;
    AuthManager& operator=(const AuthManager&) = delete;

    bool is_authenticated() const;
    /// On success only "success" and "user"; otherwise the client's result unchanged.
    AuthResult sign_in(const std::string& email, const std::string& password);
    /// Changes nothing here: the user signs in afterwards.
    AuthResult sign_up(const std::string& email, const std::string& password,
                       const std::optional<std::string>& name = std::nullopt);
    /// Ends the session on the service when there is an access token, then here. Always true, also offline.
    bool sign_out();
    /// True when a new access token is in place. A caller that waited while another refresh of the same session
    /// ran gets that refresh's answer without a request of its own. A refresh that ends after a sign-out or another
    /// sign-in changes nothing and gives false.
    bool refresh_jwt();

    /// What the backend clients send.
    std::optional<std::string> access_token() const;
    std::optional<std::string> get_user_email() const;
    /// The name the user gave at sign-up, or else the e-mail's part before "@".
    std::optional<std::string> get_user_name() const;

    RestoreOutcome restore_outcome() const { return _restore_outcome; }
    const std::filesystem::path& session_file() const { return _session_file; }

private:
    struct Session {
        std::optional<std::string> access_token;
        std::optional<std::string> refresh_token;
        std::optional<Json> current_user;
        /// Counts sign-ins and clears, so that a refresh can tell that the session it began with is gone.
        std::uint64_t generation = 0;
    };

    // The session file, in session_file.cpp.
    std::filesystem::path _get_session_file(const std::optional<std::filesystem::path>& local_app_data);
    /// Nothing when ".key" exists but cannot be read.
    std::optional<Fernet> _get_cipher();
    RestoreOutcome _load_session();
    RestoreOutcome _restore(const Json& record);
    /// One refresh-token grant and the save of its answer, during a turn.
    bool _refresh(const std::string& token, std::uint64_t generation);
    bool _try_refresh_with_token(const std::string& refresh_token, const Json& session_data, bool& answered);
    /// Call with `_file_mutex` held, or from the constructor.
    void _save_session(const Json& session_data);
    /// Call with `_file_mutex` held, or from the constructor. Forgets the session even when the file stays.
    void _clear_session();
    Json _record(const Session& session, WallTime expires_at) const;

    SupabaseClient _client;
    Clock& _clock;
    ProcessRunner& _processes;
    const std::filesystem::path _session_file;
    const std::optional<Fernet> _cipher;
    const bool _auth_enabled;
    Guarded<Session> _session;
    /// Orders writes and deletes of the files, and the changes of the session that go with them. It is never held
    /// across a request.
    std::mutex _file_mutex;
    /// Held by the refresh whose turn it is, across its request and its save.
    std::mutex _refresh_turn;
    /// Refreshes that have ended; read before a turn is awaited, so that a waiter can tell that one ended meanwhile.
    std::atomic<std::uint64_t> _refresh_attempts{0};
    /// The answer of the last one that ended. Read and written only during a turn.
    bool _last_refresh_worked = false;
    RestoreOutcome _restore_outcome = RestoreOutcome::no_session;
};

}  // namespace zephyn
