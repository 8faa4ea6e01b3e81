#include "sandbox/backend/auth_service.h"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "support/dates.h"
#include "support/encoding.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

constexpr std::size_t MIN_PASSWORD_CHARS = 6;
/// The service hashes passwords with bcrypt, which reads no more than 72 bytes, so it refuses longer ones rather
/// than let two passwords that share those bytes both open the account.
constexpr std::size_t MAX_PASSWORD_BYTES = 72;
/// The service's refresh tokens are this many letters and digits; anything else is no refresh token at all.
constexpr std::size_t REFRESH_TOKEN_CHARS = 12;
constexpr std::string_view TOKEN_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
/// The first version whose error body is {"code": "...", "message": "..."}.
constexpr std::string_view ERRORS_AS_CODES = "2024-01-01";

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

/// The service refuses a second e-mail of one kind to one address within its interval, in these words, with the
/// whole seconds still to wait.
HttpResponse too_soon(Duration left) {
    return error(429, "over_email_send_rate_limit",
                 fmt::format("For security purposes, you can only request this after {} seconds.",
                             std::chrono::duration_cast<std::chrono::seconds>(left).count()));
}

std::string refresh_token_text() {
    std::string token;
    for (const char byte : random_bytes(REFRESH_TOKEN_CHARS)) {
        token += TOKEN_ALPHABET[static_cast<unsigned char>(byte) % TOKEN_ALPHABET.size()];
    }
    return token;
}

bool well_formed_refresh_token(const std::string& token) {
    return token.size() == REFRESH_TOKEN_CHARS &&
           std::all_of(token.begin(), token.end(), [](char c) { return contains(TOKEN_ALPHABET, std::string{c}); });
}

/// A random version 4 UUID, as the service gives users, sessions and identities.
std::string random_uuid() {
    std::string bytes = random_bytes(16);
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    const std::string hex = to_hex(bytes);
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

/// Times as the service writes them: UTC with microseconds and "Z".
std::string time_text(WallTime time) {
    const auto micros =
        std::chrono::floor<std::chrono::microseconds>(time - std::chrono::floor<std::chrono::seconds>(time));
    return fmt::format("{}.{:06}Z", format_time(time, Zone::utc, "%Y-%m-%dT%H:%M:%S"), micros.count());
}

std::int64_t epoch_seconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string base64url(std::string_view bytes) {
    std::string text = to_base64(bytes, Base64::url_safe);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::string hmac_sha256(const std::string& key, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &length);
    return {reinterpret_cast<const char*>(mac), length};
}

bool looks_like_email(const std::string& email) {
    const std::size_t at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos && !contains(email, " ");
}

std::string text_member(const Json& body, const char* name) {
    return text_of(member(body, name)).value_or("");
}

std::string header_of(const HttpRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (to_lower(key) == name) return value;
    }
    return {};
}

/// Every refusal of the service names its code in "x-sb-error-code"; a request of API version 2024-01-01 or later
/// gets the body {"code": "...", "message": "..."}, with what else the refusal carries (a weak password's reasons).
HttpResponse in_api_shape(HttpResponse answer, const std::string& api_version) {
    std::optional<Json> body = parse_json(answer.body);
    if (answer.status < 400 || !body || !body->is_object() || !body->contains("error_code")) return answer;
    const std::string code = text_member(*body, "error_code");
    answer.headers["x-sb-error-code"] = code;
    if (api_version >= ERRORS_AS_CODES) {
        Json dated = Json::object();
        dated["code"] = code;
        dated["message"] = (*body)["msg"];
        for (const auto& [name, value] : body->items()) {
            if (name != "code" && name != "error_code" && name != "msg") dated[name] = value;
        }
        answer.body = write_json(dated);
    }
    return answer;
}

}  // namespace

AuthService::AuthService(Clock& clock, Internet& internet, std::string publishable_key)
    : _clock{clock}, _publishable_key{std::move(publishable_key)}, _jwt_secret{random_bytes(32)} {
    for (const char* name : {"signup", "token", "logout", "user", "recover"}) {
        internet.serve(
            std::string{"/auth/v1/"} + name,
            [this, name](const HttpRequest& request, const std::stop_token&) { return _handle(name, request); });
    }
    add_account(DEMO_EMAIL, DEMO_PASSWORD, Json{{"name", "Demo"}});
}

std::string AuthService::_add_account(State& state, const std::string& email, const std::string& password,
                                      const Json& metadata) const {
    std::string id = fmt::format("00000000-0000-4000-8000-{:012}", state.next_id++);
    const WallTime now = _clock.wall();
    state.accounts[to_lower(email)] = Account{.id = id,
                                              .email = email,
                                              .password = password,
                                              .metadata = metadata.is_object() ? metadata : Json::object(),
                                              .created = now,
                                              .updated = now};
    return id;
}

std::string AuthService::add_account(const std::string& email, const std::string& password, const Json& metadata) {
    return _state.with([&](State& state) {
        std::string id = _add_account(state, email, password, metadata);
        state.accounts.at(to_lower(email)).confirmed = _clock.wall();
        return id;
    });
}

void AuthService::confirm_email(const std::string& email) {
    _state.with([&](State& state) {
        Account& account = state.accounts.at(to_lower(email));
        account.confirmed = account.updated = _clock.wall();
    });
}

void AuthService::set_access_token_lifetime(Duration lifetime) {
    _state.with([&](State& state) { state.access_lifetime = lifetime; });
}

void AuthService::revoke_sessions(const std::string& email) {
    _state.with([&](State& state) {
        std::erase_if(state.sessions, [&](const auto& session) { return session.second == to_lower(email); });
    });
}

void AuthService::set_rate_limits(const AuthRateLimits& limits) {
    _state.with([&](State& state) {
        state.limits = limits;
        state.sign_in_buckets.clear();
    });
}

std::vector<AuthMail> AuthService::mails() const {
    return _state.with([](const State& state) { return state.mails; });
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

Json AuthService::_user_record(const Account& account) const {
    // The one identity of an e-mail account: its provider id is the user's id.
    Json identity = Json::object();
    identity["identity_id"] = account.id;
    identity["id"] = account.id;
    identity["user_id"] = account.id;
    identity["identity_data"] = Json{{"email", account.email},
                                     {"email_verified", account.confirmed.has_value()},
                                     {"phone_verified", false},
                                     {"sub", account.id}};
    identity["provider"] = "email";
    identity["last_sign_in_at"] = time_text(account.created);
    identity["created_at"] = time_text(account.created);
    identity["updated_at"] = time_text(account.updated);
    identity["email"] = to_lower(account.email);

    // Members that are not set yet are left out, as the service leaves them out.
    Json user = Json::object();
    user["id"] = account.id;
    user["aud"] = "authenticated";
    user["role"] = "authenticated";
    user["email"] = account.email;
    if (account.confirmed) user["email_confirmed_at"] = time_text(*account.confirmed);
    user["phone"] = "";
    if (account.confirmation_sent) user["confirmation_sent_at"] = time_text(*account.confirmation_sent);
    if (account.recovery_sent) user["recovery_sent_at"] = time_text(*account.recovery_sent);
    if (account.confirmed) user["confirmed_at"] = time_text(*account.confirmed);
    if (account.last_sign_in) user["last_sign_in_at"] = time_text(*account.last_sign_in);
    user["app_metadata"] = Json{{"provider", "email"}, {"providers", Json::array({"email"})}};
    user["user_metadata"] = account.metadata;
    user["identities"] = Json::array({identity});
    user["created_at"] = time_text(account.created);
    user["updated_at"] = time_text(account.updated);
    user["is_anonymous"] = false;
    return user;
}

HttpResponse AuthService::_handle(const std::string& name, const HttpRequest& request) {
    const auto key = request.headers.find("apikey");
    if (key == request.headers.end() || key->second != _publishable_key) {
        // The gateway in front of the service answers this, in its own shape.
        return json_answer(401, Json{{"message", "Invalid API key"}, {"hint", "Double check the apikey header."}});
    }
    const std::string api_version = header_of(request, "x-supabase-api-version");
    const std::string expected_method = name == "user" ? "GET" : "POST";
    if (request.method != expected_method) {
        return in_api_shape(error(405, "method_not_allowed", "Method not allowed"), api_version);
    }

    return in_api_shape(_state.with([&](State& state) -> HttpResponse {
        if (name == "user" || name == "logout") {
            auto session = _bearer(state, request);
            if (auto* refusal = std::get_if<HttpResponse>(&session)) return *refusal;
            const std::string& session_id = std::get<std::string>(session);
            if (name == "logout") return _logout(state, session_id, url_parameter(request.url, "scope"));
            return json_answer(200, _user_record(state.accounts.at(state.sessions.at(session_id))));
        }

        const std::optional<Json> body = parse_json(request.body);
        if (!body || !body->is_object()) {
            return error(400, "bad_json", "Could not parse request body as JSON");
        }
        if (name == "signup") return _signup(state, *body);
        if (name == "recover") return _recover(state, *body);
        const std::string grant = url_parameter(request.url, "grant_type");
        if (grant == "password") return _password_grant(state, *body);
        if (grant == "refresh_token") return _refresh_grant(state, *body);
        return error(400, "unsupported_grant_type", "Unsupported grant type");
    }),
                        api_version);
}

std::optional<HttpResponse> AuthService::_send_mail(State& state, Account& account, const std::string& kind,
                                                    std::optional<WallTime>& last_sent) {
    // One e-mail of a kind to an address per interval, counted from the last one sent.
    const WallTime wall = _clock.wall();
    if (last_sent && wall < *last_sent + state.limits.email_interval) {
        return too_soon(*last_sent + state.limits.email_interval - wall);
    }
    // The built-in mail service sends so many e-mails an hour for the whole project, whoever they go to.
    const Instant now = _clock.now();
    while (!state.emails_sent.empty() && now - state.emails_sent.front() >= 1h) state.emails_sent.pop_front();
    if (std::ssize(state.emails_sent) >= state.limits.emails_per_hour) {
        return error(429, "over_email_send_rate_limit", "email rate limit exceeded");
    }
    state.emails_sent.push_back(now);
    state.mails.push_back({account.email, kind});
    last_sent = wall;
    account.updated = wall;
    return std::nullopt;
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
    const Json metadata = member(body, "data").is_object() ? member(body, "data") : Json::object();

    // With confirmation required, a registered address is not told apart from a new one by the answer's status.
    if (const auto known = state.accounts.find(to_lower(email)); known != state.accounts.end()) {
        Account& account = known->second;
        if (account.confirmed) {
            // A confirmed account: no e-mail, and a stand-in user that has a new random id, no identity, no role and
            // the metadata that was sent, so that the answer holds nothing of the real account.
            const WallTime now = _clock.wall();
            Json stand_in = _user_record(Account{.id = random_uuid(),
                                                 .email = account.email,
                                                 .metadata = metadata,
                                                 .created = now,
                                                 .updated = now,
                                                 .confirmation_sent = now});
            stand_in["role"] = "";
            stand_in["identities"] = Json::array();
            return json_answer(200, stand_in);
        }
        // Not confirmed yet: the user again, with the metadata that was sent, and the confirmation mail once more.
        account.metadata = metadata;
        if (auto refusal = _send_mail(state, account, "confirmation", account.confirmation_sent)) return *refusal;
        return json_answer(200, _user_record(account));
    }
    // The project asks for confirmed addresses: the answer is the new user alone, without a session, and the
    // account cannot sign in until its address is confirmed. Without the mail there is no account either.
    _add_account(state, email, password, metadata);
    Account& account = state.accounts.at(to_lower(email));
    if (auto refusal = _send_mail(state, account, "confirmation", account.confirmation_sent)) {
        state.accounts.erase(to_lower(email));
        return *refusal;
    }
    return json_answer(200, _user_record(account));
}

HttpResponse AuthService::_recover(State& state, const Json& body) {
    const std::string email = text_member(body, "email");
    if (!looks_like_email(email)) {
        return error(400, "validation_failed", "Unable to validate email address: invalid format");
    }
    // An address without an account gets the same answer and no e-mail, so that nobody learns which exist.
    const auto known = state.accounts.find(to_lower(email));
    if (known == state.accounts.end()) return json_answer(200, Json::object());
    if (auto refusal = _send_mail(state, known->second, "recovery", known->second.recovery_sent)) return *refusal;
    return json_answer(200, Json::object());
}

HttpResponse AuthService::_password_grant(State& state, const Json& body) {
    // Password sign-ins are limited per address by a token bucket: a burst, then a steady refill. The limiter comes
    // before anything is judged, so that a wrong password counts as well.
    const std::string address = to_lower(text_member(body, "email"));
    const Instant now = _clock.now();
    auto [bucket, fresh] = state.sign_in_buckets.try_emplace(address, SignInBucket{0, now});
    SignInBucket& tokens = bucket->second;
    if (fresh) tokens.tokens = state.limits.sign_in_burst;
    const double per_second =
        state.limits.sign_in_refill / std::chrono::duration<double>(state.limits.sign_in_window).count();
    tokens.tokens =
        std::min<double>(state.limits.sign_in_burst,
                         tokens.tokens + std::chrono::duration<double>(now - tokens.filled).count() * per_second);
    tokens.filled = now;
    if (tokens.tokens < 1) return error(429, "over_request_rate_limit", "Request rate limit reached");
    tokens.tokens -= 1;

    const auto account = state.accounts.find(address);
    if (account == state.accounts.end() || account->second.password != text_member(body, "password")) {
        return error(400, "invalid_credentials", "Invalid login credentials");
    }
    // Only after the password, so that a wrong one tells nothing of the account.
    if (!account->second.confirmed) return error(400, "email_not_confirmed", "Email not confirmed");
    account->second.last_sign_in = _clock.wall();
    const std::string session_id = random_uuid();
    state.sessions[session_id] = account->first;
    return _issue(state, session_id);
}

HttpResponse AuthService::_refresh_grant(State& state, const Json& body) {
    const std::string token = text_member(body, "refresh_token");
    // A text that cannot be one of the service's refresh tokens is refused before any is looked up.
    if (!well_formed_refresh_token(token)) return error(400, "validation_failed", "Refresh token is not valid");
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

std::string AuthService::_access_token(const State& state, const std::string& session_id,
                                       const Account& account) const {
    // A JWT signed with HS256, whose claims name the user, the session and the expiry, as the service's do.
    const std::int64_t issued = epoch_seconds(_clock.wall());
    const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(state.access_lifetime).count();
    Json claims = Json::object();
    claims["iss"] = "https://project.sandbox.test/auth/v1";
    claims["sub"] = account.id;
    claims["aud"] = "authenticated";
    claims["exp"] = issued + lifetime;
    claims["iat"] = issued;
    claims["email"] = account.email;
    claims["phone"] = "";
    claims["app_metadata"] = Json{{"provider", "email"}, {"providers", Json::array({"email"})}};
    claims["user_metadata"] = account.metadata;
    claims["role"] = "authenticated";
    claims["aal"] = "aal1";
    claims["amr"] = Json::array({Json{{"method", "password"}, {"timestamp", issued}}});
    claims["session_id"] = session_id;
    claims["is_anonymous"] = false;
    // Two tokens of one second and session differ all the same, as each refresh's must.
    claims["jti"] = random_uuid();
    const std::string signed_part = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(write_json(claims));
    return signed_part + "." + base64url(hmac_sha256(_jwt_secret, signed_part));
}

HttpResponse AuthService::_issue(State& state, const std::string& session_id, std::string refresh_token,
                                 const std::string& parent) {
    const Account& account = state.accounts.at(state.sessions.at(session_id));
    const std::string access_token = _access_token(state, session_id, account);
    state.access_tokens[access_token] = AccessGrant{session_id, _clock.now() + state.access_lifetime};
    if (refresh_token.empty()) {
        refresh_token = refresh_token_text();
        state.refresh_tokens[refresh_token] = RefreshGrant{session_id, parent};
        state.active_refresh[session_id] = refresh_token;
    }

    const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(state.access_lifetime).count();
    Json answer = Json::object();
    answer["access_token"] = access_token;
    answer["token_type"] = "bearer";
    answer["expires_in"] = lifetime;
    answer["expires_at"] = epoch_seconds(_clock.wall()) + lifetime;
    answer["refresh_token"] = refresh_token;
    answer["user"] = _user_record(account);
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
