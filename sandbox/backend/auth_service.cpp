#include "sandbox/backend/auth_service.h"

#include <fmt/format.h>

#include "support/encoding.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

constexpr std::size_t MIN_PASSWORD_CHARS = 6;
/// The service hashes passwords with bcrypt, which reads no more than 72 bytes, so it refuses longer ones rather
/// than let two passwords that share those bytes both open the account.
constexpr std::size_t MAX_PASSWORD_BYTES = 72;
constexpr std::size_t TOKEN_BYTES = 24;

HttpResponse json_answer(int status, const Json& body) {
    return {status, write_json(body)};
}

/// The hosted service's error shape: the status again, a stable code and words for people. Without an API version
/// header, which our client does not send, it has no "error_description"; a weak password adds its reasons.
Json error_body(int status, const std::string& code, const std::string& message) {
    Json body = Json::object();
    body["code"] = status;
    body["error_code"] = code;
    body["msg"] = message;
    return body;
}

HttpResponse error(int status, const std::string& code, const std::string& message) {
    return json_answer(status, error_body(status, code, message));
}

std::string new_token(std::string_view kind) {
    return fmt::format("sbx-{}-{}", kind, to_hex(random_bytes(TOKEN_BYTES)));
}

bool looks_like_email(const std::string& email) {
    const std::size_t at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos && !contains(email, " ");
}

std::string text_member(const Json& body, const char* name) {
    return text_of(member(body, name)).value_or("");
}

}  // namespace

Json user_record(const std::string& id, const std::string& email, const Json& metadata) {
    Json user = Json::object();
    user["id"] = id;
    user["aud"] = "authenticated";
    user["role"] = "authenticated";
    user["email"] = email;
    user["app_metadata"] = Json{{"provider", "email"}, {"providers", Json::array({"email"})}};
    user["user_metadata"] = metadata.is_object() ? metadata : Json::object();
    return user;
}

AuthService::AuthService(Clock& clock, Internet& internet, std::string publishable_key)
    : _clock{clock}, _publishable_key{std::move(publishable_key)} {
    for (const char* name : {"signup", "token", "logout", "user", "recover"}) {
        internet.serve(
            std::string{"/auth/v1/"} + name,
            [this, name](const HttpRequest& request, const std::stop_token&) { return _handle(name, request); });
    }
    add_account(DEMO_EMAIL, DEMO_PASSWORD, Json{{"name", "Demo"}});
}

std::string AuthService::_add_account(State& state, const std::string& email, const std::string& password,
                                      const Json& metadata) {
    std::string id = fmt::format("00000000-0000-4000-8000-{:012}", state.next_id++);
    state.accounts[to_lower(email)] = Account{id, email, password, metadata.is_object() ? metadata : Json::object()};
    return id;
}

std::string AuthService::add_account(const std::string& email, const std::string& password, const Json& metadata) {
    return _state.with([&](State& state) {
        std::string id = _add_account(state, email, password, metadata);
        state.accounts.at(to_lower(email)).confirmed = true;
        return id;
    });
}

void AuthService::confirm_email(const std::string& email) {
    _state.with([&](State& state) { state.accounts.at(to_lower(email)).confirmed = true; });
}

void AuthService::set_access_token_lifetime(Duration lifetime) {
    _state.with([&](State& state) { state.access_lifetime = lifetime; });
}

void AuthService::revoke_sessions(const std::string& email) {
    _state.with([&](State& state) {
        std::erase_if(state.sessions, [&](const auto& session) { return session.second == to_lower(email); });
    });
}

std::optional<std::string> AuthService::user_id_for(const std::string& access_token) const {
    return _state.with([&](const State& state) -> std::optional<std::string> {
        const auto grant = state.access_tokens.find(access_token);
        if (grant == state.access_tokens.end() || _clock.now() >= grant->second.expires) return std::nullopt;
        const auto session = state.sessions.find(grant->second.session_id);
        if (session == state.sessions.end()) return std::nullopt;
        return state.accounts.at(session->second).id;
    });
}

HttpResponse AuthService::_handle(const std::string& name, const HttpRequest& request) {
    const auto key = request.headers.find("apikey");
    if (key == request.headers.end() || key->second != _publishable_key) {
        return json_answer(401, Json{{"message", "Invalid API key"}, {"hint", "Double check the apikey header."}});
    }
    const std::string expected_method = name == "user" ? "GET" : "POST";
    if (request.method != expected_method) return error(405, "method_not_allowed", "Method not allowed");

    return _state.with([&](State& state) -> HttpResponse {
        if (name == "user" || name == "logout") {
            auto session = _bearer(state, request);
            if (auto* refusal = std::get_if<HttpResponse>(&session)) return *refusal;
            const std::string& session_id = std::get<std::string>(session);
            if (name == "logout") return _logout(state, session_id, url_parameter(request.url, "scope"));
            const Account& account = state.accounts.at(state.sessions.at(session_id));
            return json_answer(200, user_record(account.id, account.email, account.metadata));
        }

        const std::optional<Json> body = parse_json(request.body);
        if (!body || !body->is_object()) {
            return error(400, "bad_json", "Could not parse request body as JSON");
        }
        if (name == "signup") return _signup(state, *body);
        if (name == "recover") {
            if (!looks_like_email(text_member(*body, "email"))) {
                return error(400, "validation_failed", "Unable to validate email address: invalid format");
            }
            return json_answer(200, Json::object());
        }
        const std::string grant = url_parameter(request.url, "grant_type");
        if (grant == "password") return _password_grant(state, *body);
        if (grant == "refresh_token") return _refresh_grant(state, *body);
        return error(400, "unsupported_grant_type", "Unsupported grant type");
    });
}

HttpResponse AuthService::_signup(State& state, const Json& body) {
    const std::string email = text_member(body, "email");
    const std::string password = text_member(body, "password");
    // The service judges the password before the address.
    if (password.empty()) return error(400, "validation_failed", "Signup requires a valid password");
    if (password.size() > MAX_PASSWORD_BYTES) {
        return error(400, "validation_failed",
                     fmt::format("Password cannot be longer than {} characters", MAX_PASSWORD_BYTES));
    }
    if (char_count(password) < MIN_PASSWORD_CHARS) {
        // Each failed rule adds a reason and a sentence; this project sets only the length rule.
        Json refusal = error_body(422, "weak_password", "Password should be at least 6 characters.");
        refusal["weak_password"] = Json{{"reasons", Json::array({"length"})}};
        return json_answer(422, refusal);
    }
    if (!looks_like_email(email)) {
        return error(400, "validation_failed", "Unable to validate email address: invalid format");
    }
    if (state.accounts.contains(to_lower(email))) return error(422, "user_already_exists", "User already registered");
    // The project asks for confirmed addresses: the answer is the new user alone, without a session, and the
    // account cannot sign in until its address is confirmed.
    const std::string id = _add_account(state, email, password, member(body, "data"));
    const Account& account = state.accounts.at(to_lower(email));
    return json_answer(200, user_record(id, account.email, account.metadata));
}

HttpResponse AuthService::_password_grant(State& state, const Json& body) {
    const auto account = state.accounts.find(to_lower(text_member(body, "email")));
    if (account == state.accounts.end() || account->second.password != text_member(body, "password")) {
        return error(400, "invalid_credentials", "Invalid login credentials");
    }
    // Only after the password, so that a wrong one tells nothing of the account.
    if (!account->second.confirmed) return error(400, "email_not_confirmed", "Email not confirmed");
    const std::string session_id = new_token("session");
    state.sessions[session_id] = account->first;
    return _issue(state, session_id);
}

HttpResponse AuthService::_refresh_grant(State& state, const Json& body) {
    const std::string token = text_member(body, "refresh_token");
    const auto grant = state.refresh_tokens.find(token);
    if (grant == state.refresh_tokens.end() || !state.sessions.contains(grant->second.session_id)) {
        return error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    const std::string session_id = grant->second.session_id;
    if (!grant->second.used) {
        grant->second.used = true;
        return _issue(state, session_id, {}, token);
    }
    // The service's rotation: the token just replaced still gives the session's current one (its caller may have
    // lost the answer), with a new access token. Any older one, once the reuse interval has passed, is taken for a
    // stolen token, and every refresh token of the session is revoked. This project's interval is 0 s, so that
    // interval has always passed. Access tokens already issued stay good until they expire.
    const auto active = state.active_refresh.find(session_id);
    if (active != state.active_refresh.end() && state.refresh_tokens.at(active->second).parent == token) {
        return _issue(state, session_id, active->second);
    }
    for (auto& [other, other_grant] : state.refresh_tokens) {
        if (other_grant.session_id == session_id) other_grant.used = true;
    }
    state.active_refresh.erase(session_id);
    return error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
}

HttpResponse AuthService::_logout(State& state, const std::string& session_id, const std::string& scope) {
    // "global", also without a scope, ends every session of the user; "local" this one; "others" all but this one.
    if (!scope.empty() && scope != "global" && scope != "local" && scope != "others") {
        return error(400, "validation_failed", fmt::format("Unsupported logout scope \"{}\"", scope));
    }
    const std::string email = state.sessions.at(session_id);
    std::erase_if(state.sessions, [&](const auto& session) {
        if (scope == "local") return session.first == session_id;
        if (scope == "others") return session.second == email && session.first != session_id;
        return session.second == email;
    });
    return {204, ""};
}

HttpResponse AuthService::_issue(State& state, const std::string& session_id, std::string refresh_token,
                                 const std::string& parent) {
    const std::string access_token = new_token("access");
    state.access_tokens[access_token] = AccessGrant{session_id, _clock.now() + state.access_lifetime};
    if (refresh_token.empty()) {
        refresh_token = new_token("refresh");
        state.refresh_tokens[refresh_token] = RefreshGrant{session_id, parent};
        state.active_refresh[session_id] = refresh_token;
    }
    const Account& account = state.accounts.at(state.sessions.at(session_id));

    const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(state.access_lifetime).count();
    Json answer = Json::object();
    answer["access_token"] = access_token;
    answer["token_type"] = "bearer";
    answer["expires_in"] = lifetime;
    answer["expires_at"] =
        std::chrono::duration_cast<std::chrono::seconds>(_clock.wall().time_since_epoch()).count() + lifetime;
    answer["refresh_token"] = refresh_token;
    answer["user"] = user_record(account.id, account.email, account.metadata);
    return json_answer(200, answer);
}

std::variant<std::string, HttpResponse> AuthService::_bearer(const State& state, const HttpRequest& request) const {
    const auto header = request.headers.find("Authorization");
    constexpr std::string_view BEARER = "Bearer ";
    if (header == request.headers.end() || !header->second.starts_with(BEARER)) {
        return error(401, "no_authorization", "This endpoint requires a Bearer token");
    }
    const auto grant = state.access_tokens.find(header->second.substr(BEARER.size()));
    if (grant == state.access_tokens.end()) {
        return error(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is malformed");
    }
    if (_clock.now() >= grant->second.expires) {
        return error(403, "bad_jwt",
                     "invalid JWT: unable to parse or verify signature, token has invalid claims: "
                     "token is expired");
    }
    if (!state.sessions.contains(grant->second.session_id)) {
        return error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    }
    return grant->second.session_id;
}

Fault throttled(int times) {
    return {.times = times,
            .code = 429,
            .output = write_json(error_body(429, "over_request_rate_limit", "Request rate limit reached"))};
}

Fault conflicting(int times) {
    return {.times = times,
            .code = 409,
            .output = write_json(error_body(
                409, "conflict", "Too many concurrent token refresh requests on the same session or refresh token"))};
}

}  // namespace zephyn::sandbox
