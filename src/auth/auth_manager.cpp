#include "auth/auth_manager.h"

#include "auth/console.h"
#include "support/dates.h"

namespace zephyn {

AuthManager::AuthManager(HttpClient& http, Clock& clock, ProcessRunner& processes, AuthSettings settings)
    : _client{http, clock, std::move(settings.url), std::move(settings.publishable_key)},
      _clock{clock},
      _processes{processes},
      _session_file{_get_session_file(settings.local_app_data)},
      _cipher{_get_cipher()},
      _auth_enabled{settings.auth_enabled} {
    _restore_outcome = _load_session();
}

bool AuthManager::is_authenticated() const {
    if (!_auth_enabled) return true;
    return _session.with([](const Session& session) { return session.access_token && session.current_user; });
}

AuthResult AuthManager::sign_in(const std::string& email, const std::string& password) {
    AuthResult result = _client.sign_in(email, password);
    if (!result.success) return result;

    const std::lock_guard files{_file_mutex};
    const Session session = _session.with([&](Session& current) {
        current = Session{result.access_token, result.refresh_token, result.user, current.generation + 1};
        return current;
    });
    _save_session(_record(session, result.expires_at.value_or(_clock.wall())));
    return AuthResult{.success = true, .user = session.current_user, .answered = true};
}

AuthResult AuthManager::sign_up(const std::string& email, const std::string& password,
                                const std::optional<std::string>& name) {
    Json metadata = Json::object();
    if (name && !name->empty()) metadata["name"] = *name;
    return _client.sign_up(email, password, metadata);
}

bool AuthManager::sign_out() {
    // The service's answer changes nothing, so that signing out works offline.
    if (const std::optional<std::string> token = access_token(); token && !token->empty()) _client.sign_out(*token);
    const std::lock_guard files{_file_mutex};
    _clear_session();
    return true;
}

bool AuthManager::refresh_jwt() {
    const std::uint64_t asked_generation = _session.with([](const Session& session) { return session.generation; });
    const std::uint64_t asked_attempt = _refresh_attempts.load();
    const std::lock_guard turn{_refresh_turn};
    std::optional<std::string> token;
    std::uint64_t generation = 0;
    _session.with([&](const Session& session) {
        token = session.refresh_token;
        generation = session.generation;
    });
    if (!token || token->empty()) return false;
    // A refresh of this session ended while the caller waited: its answer is the caller's too. Sending the token
    // again would only rotate the new one, or wait once more on a service that just failed.
    if (generation == asked_generation && _refresh_attempts.load() != asked_attempt) return _last_refresh_worked;
    _last_refresh_worked = _refresh(*token, generation);
    ++_refresh_attempts;
    return _last_refresh_worked;
}

bool AuthManager::_refresh(const std::string& token, std::uint64_t generation) {
    const AuthResult result = _client.refresh_jwt(token);
    if (!result.success) {
        auth_console("Refresh failed: " + result.error.value_or(""));
        return false;
    }

    const std::lock_guard files{_file_mutex};
    const std::optional<Session> session = _session.with([&](Session& current) -> std::optional<Session> {
        // Signed out or signed in anew meanwhile: these tokens belong to a session that is gone.
        if (current.generation != generation) return std::nullopt;
        current.access_token = result.access_token;
        if (result.refresh_token) current.refresh_token = result.refresh_token;
        return current;
    });
    if (!session) {
        auth_console("Refresh dropped: the session changed meanwhile");
        return false;
    }
    try {
        _save_session(_record(*session, local_days_later(_clock.wall(), SESSION_DURATION_DAYS)));
    } catch (const std::exception& failure) {
        auth_console(std::string{"Refresh OK but save failed: "} + failure.what());
    }
    return true;
}

std::optional<std::string> AuthManager::access_token() const {
    return _session.with([](const Session& session) { return session.access_token; });
}

std::optional<std::string> AuthManager::get_user_email() const {
    const std::optional<Json> user = _session.with([](const Session& session) { return session.current_user; });
    if (!user || !truth(*user)) return std::nullopt;
    return text_of(member(*user, "email"));
}

std::optional<std::string> AuthManager::get_user_name() const {
    const std::optional<Json> user = _session.with([](const Session& session) { return session.current_user; });
    if (!user || !truth(*user)) return std::nullopt;
    std::optional<std::string> name = text_of(member(member(*user, "user_metadata"), "name"));
    if (name && !name->empty()) return name;
    const std::string email = text_of(member(*user, "email")).value_or("");
    return email.substr(0, email.find('@'));
}

Json AuthManager::_record(const Session& session, WallTime expires_at) const {
    const auto or_null = [](const auto& value) { return value ? Json(*value) : Json(); };
    Json record = Json::object();
    record["access_token"] = or_null(session.access_token);
    record["refresh_token"] = or_null(session.refresh_token);
    record["user"] = or_null(session.current_user);
    record["expires_at"] = iso_time(expires_at, Zone::local);
    return record;
}

}  // namespace zephyn
