// The session manager's files: finding them, the key, saving, clearing and the restore at start.

#include <fmt/format.h>

#include "auth/auth_manager.h"
#include "auth/console.h"
#include "config/settings.h"
#include "platform/data_protection.h"
#include "platform/programs.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/text.h"

namespace zephyn {
namespace {

struct SessionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A copy that keeps the file's time stamp, written as every file of the per-user folder is.
void copy_with_time(const fs::path& from, const fs::path& to) {
    replace_file(to, read_file(from));
    fs::last_write_time(to, fs::last_write_time(from));
}

/// The record's expiry: an ISO 8601 date, or local date and time with up to six digits of fraction.
WallTime parse_expiry(const Json& value) {
    const std::optional<std::string> text = text_of(value);
    if (!text) throw SessionError{"the session's expiry is not a text"};
    const std::size_t time_part = text->find('T');
    // Our own files name no zone; one that does cannot be compared with the local time.
    if (time_part != std::string::npos && text->find_first_of("Zz+-", time_part) != std::string::npos) {
        throw SessionError{"the session's expiry names a time zone"};
    }
    std::string whole = *text;
    std::chrono::microseconds fraction{};
    if (const std::size_t dot = text->find('.'); time_part != std::string::npos && dot != std::string::npos) {
        const std::string digits = text->substr(dot + 1);
        constexpr std::size_t MICROSECOND_DIGITS = 6;
        const std::optional<std::int64_t> number = parse_integer(digits);
        if (digits.empty() || digits.size() > MICROSECOND_DIGITS || !number || *number < 0 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            throw SessionError{"the session's expiry is not an ISO 8601 date"};
        }
        std::int64_t micros = *number;
        for (std::size_t place = digits.size(); place < MICROSECOND_DIGITS; ++place) micros *= 10;
        fraction = std::chrono::microseconds{micros};
        whole = text->substr(0, dot);
    }
    const std::optional<WallTime> time = parse_iso_time(whole, Zone::local);
    if (!time) throw SessionError{"the session's expiry is not an ISO 8601 date"};
    return *time + fraction;
}

std::string email_of(const std::optional<Json>& user) {
    if (!user || !user->is_object()) throw SessionError{"the session has no user record"};
    return text_of(member(*user, "email")).value_or("");
}

void say_unreachable() {
    auth_console("The service could not be reached; the session is kept for the next start");
}

}  // namespace

fs::path AuthManager::_get_session_file(const std::optional<fs::path>& local_app_data) {
    if (!local_app_data) throw SessionError{"LOCALAPPDATA is not set"};
    const fs::path folder = *local_app_data / to_path(APP_ID);
    create_folders(folder);
    fs::path session_file = folder / "session.dat";
    // A key without a session means that this folder signed out: a legacy session must not come back then.
    if (file_exists(session_file) || file_exists(folder / ".key")) return session_file;

    for (const std::string_view id : LEGACY_APP_IDS) {
        const fs::path legacy = *local_app_data / to_path(id);
        if (!file_exists(legacy / "session.dat")) continue;
        try {
            copy_with_time(legacy / "session.dat", session_file);
            if (file_exists(legacy / ".key")) copy_with_time(legacy / ".key", folder / ".key");
            auth_console(fmt::format("Migrated session from {} -> {}", id, APP_ID));
        } catch (const std::exception& failure) {
            auth_console(fmt::format("Migration from {} failed: {}", id, failure.what()));
        }
        break;
    }
    return session_file;
}

std::optional<Fernet> AuthManager::_get_cipher() {
    const fs::path key_file = _session_file.parent_path() / ".key";
    // The key opens the session, refresh token included, so it is kept protected for this Windows user.
    const auto store_key = [&](const std::string& key) {
        try {
            replace_file(key_file, platform::protect_for_user(key));
            // Hides it on Windows. Elsewhere the tool is missing, which changes nothing.
            _processes.run({platform::system_program("attrib.exe"), "+h", path_text(key_file)}, 10s);
            return true;
        } catch (const std::exception& failure) {
            auth_console(std::string{"Failed to save the key: "} + failure.what());
            return false;
        }
    };
    if (file_exists(key_file)) {
        std::string stored;
        try {
            stored = read_file(key_file);
        } catch (const FileError& failure) {
            // Another program may hold it for a moment, or something else stands in its place: a new key would
            // lose the session for good, while the next start may read this one.
            auth_console(std::string{"The key file could not be read; both files are left as they are: "} +
                         failure.what());
            return std::nullopt;
        }
        // A key in the clear is the older form: it is kept, so that nobody is signed out, and stored protected.
        if (std::optional<Fernet> cipher = Fernet::from_key(stored)) {
            if (store_key(stored)) auth_console("The key file was in the clear; it is now protected for this user");
            return cipher;
        }
        try {
            if (std::optional<Fernet> cipher = Fernet::from_key(platform::unprotect_for_user(stored))) return cipher;
        } catch (const platform::ProtectionError& failure) {
            auth_console(std::string{"The key file cannot be unprotected: "} + failure.what());
        }
        auth_console("The key file holds no usable key; a new key replaces it");
    }
    const std::string key = Fernet::generate_key();
    // When it cannot be saved, the key still serves this run; a session saved with it is lost at the next start.
    store_key(key);
    return *Fernet::from_key(key);
}

void AuthManager::_save_session(const Json& session_data) {
    if (!_cipher) {
        auth_console("The session is kept for this run only: the key file could not be read");
        return;
    }
    try {
        replace_file(_session_file, _cipher->encrypt(write_json(session_data), _clock.wall()));
        auth_console("Session saved");
    } catch (const std::exception& failure) {
        auth_console(std::string{"Failed to save session: "} + failure.what());
    }
}

void AuthManager::_clear_session() {
    _session.with([](Session& session) {
        session.access_token.reset();
        session.refresh_token.reset();
        session.current_user.reset();
        ++session.generation;
    });
    if (!file_exists(_session_file) || remove_file(_session_file)) return;
    // What cannot be deleted must at least not restore the session at the next start.
    try {
        write_file(_session_file, "");
        auth_console("Failed to delete session file; it was emptied");
    } catch (const std::exception&) {
        auth_console("Failed to delete session file; it stays");
    }
}

RestoreOutcome AuthManager::_load_session() {
    if (!file_exists(_session_file)) return RestoreOutcome::no_session;
    if (!_cipher) return RestoreOutcome::key_unreadable;
    try {
        const std::string plaintext = _cipher->decrypt(read_file(_session_file));
        std::optional<Json> record = is_utf8(plaintext) ? parse_json(plaintext) : std::nullopt;
        if (!record || !record->is_object()) throw SessionError{"the session is not a JSON object"};
        return _restore(*record);
    } catch (const std::exception& failure) {
        auth_console(std::string{"Failed to load session: "} + failure.what());
        _clear_session();
        return RestoreOutcome::unreadable;
    }
}

RestoreOutcome AuthManager::_restore(const Json& record) {
    // A record without an expiry counts as expired.
    const WallTime expires_at =
        record.contains("expires_at") ? parse_expiry(member(record, "expires_at")) : parse_expiry("2000-01-01");
    if (_clock.wall() > expires_at) {
        auth_console("Session expired");
        _clear_session();
        return RestoreOutcome::expired;
    }

    const std::optional<std::string> stored_access = text_of(member(record, "access_token"));
    const AuthResult verified = _client.verify_token(stored_access.value_or(""));
    if (verified.success) {
        const std::string email = email_of(verified.user);
        _session.with([&](Session& session) {
            session =
                Session{stored_access, text_of(member(record, "refresh_token")), verified.user, session.generation + 1};
        });
        auth_console("Session restored: " + email);
        return RestoreOutcome::restored;
    }
    if (!verified.answered) {
        say_unreachable();
        return RestoreOutcome::backend_unreachable;
    }

    const std::optional<std::string> refresh_token = text_of(member(record, "refresh_token"));
    if (refresh_token && !refresh_token->empty()) {
        bool answered = true;
        if (_try_refresh_with_token(*refresh_token, record, answered)) {
            const std::string email =
                email_of(_session.with([](const Session& session) { return session.current_user; }));
            auth_console("Session restored via refresh: " + email);
            return RestoreOutcome::refreshed;
        }
        if (!answered) {
            say_unreachable();
            return RestoreOutcome::backend_unreachable;
        }
    }
    auth_console("Token invalid and refresh failed, clearing session");
    _clear_session();
    return RestoreOutcome::refused;
}

bool AuthManager::_try_refresh_with_token(const std::string& refresh_token, const Json& session_data, bool& answered) {
    const AuthResult result = _client.refresh_jwt(refresh_token);
    answered = result.answered;
    if (!result.success) return false;
    const Json& stored_user = member(session_data, "user");
    const Session session = _session.with([&](Session& current) {
        current =
            Session{result.access_token, result.refresh_token.value_or(refresh_token),
                    stored_user.is_null() ? std::nullopt : std::optional<Json>{stored_user}, current.generation + 1};
        return current;
    });
    try {
        _save_session(_record(session, local_days_later(_clock.wall(), SESSION_DURATION_DAYS)));
    } catch (const std::exception&) {
    }
    return true;
}

}  // namespace zephyn
