// The backend's authentication interface under "/auth/v1": accounts with e-mail confirmation, sign-in, rotating
// refresh tokens with reuse detection, signed access tokens with expiry, sign-out scopes and the hosted service's
// rate limits, with its error shapes: {"code": 400, "error_code": "...", "msg": "..."}, or {"code": "...",
// "message": "..."} for a request that names API version 2024-01-01, and the code in "x-sb-error-code" either way.
// A confirmed demo account exists from the start. Any thread.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sandbox/faults.h"
#include "sandbox/internet/internet.h"
#include "support/guarded.h"
#include "support/json.h"

namespace zephyn::sandbox {

/// The hosted service's limits, at its own numbers unless a test world sets them lower to reach them quickly.
struct AuthRateLimits {
    /// Password sign-ins of one address: a bucket of `sign_in_burst`, refilled at `sign_in_refill` per
    /// `sign_in_window`.
    int sign_in_burst = 30;
    int sign_in_refill = 150;
    Duration sign_in_window = 5min;
    /// E-mails of sign-ups, recoveries and user changes, of all addresses together, in any hour: the built-in mail
    /// service's allowance.
    int emails_per_hour = 2;
    /// Between two e-mails of one kind to one address.
    Duration email_interval = 60s;
};

/// An e-mail the service sent: "confirmation" or "recovery".
struct AuthMail {
    std::string to;
    std::string kind;
};

class AuthService {
public:
    static constexpr const char* DEMO_EMAIL = "demo@zephyn.test";
    static constexpr const char* DEMO_PASSWORD = "demo-password";
    static constexpr const char* DEMO_USER_ID = "00000000-0000-4000-8000-000000000001";

    /// Serves its paths on `internet`. Requests must carry `publishable_key` as "apikey".
    AuthService(Clock& clock, Internet& internet, std::string publishable_key);

    /// For other services of the sandbox: whose live access token this is.
    std::optional<std::string> user_id_for(const std::string& access_token) const;

    /// Returns the new user's id. The account is confirmed, as one made by the project's owner is.
    std::string add_account(const std::string& email, const std::string& password, const Json& metadata = {});
    /// Confirms a signed-up account's e-mail, as its owner's click on the link in the confirmation mail does.
    void confirm_email(const std::string& email);
    /// Of access tokens issued from now on.
    void set_access_token_lifetime(Duration lifetime);
    /// Ends every session of the account, as a sign-out elsewhere or a password change would.
    void revoke_sessions(const std::string& email);
    void set_rate_limits(const AuthRateLimits& limits);
    /// Every e-mail sent so far, oldest first.
    std::vector<AuthMail> mails() const;

private:
    struct Account {
        std::string id;
        std::string email;
        std::string password;
        Json metadata;
        WallTime created;
        WallTime updated;
        std::optional<WallTime> confirmed;
        std::optional<WallTime> confirmation_sent;
        std::optional<WallTime> recovery_sent;
        std::optional<WallTime> last_sign_in;
    };
    struct SignInBucket {
        double tokens = 0;
        Instant filled;
    };
    struct AccessGrant {
        std::string session_id;
        Instant expires;
    };
    struct RefreshGrant {
        std::string session_id;
        /// The token that this one replaced, empty for a sign-in's.
        std::string parent;
        /// A used token stays known, so that its reuse is told apart from a token never issued.
        bool used = false;
    };
    struct State {
        std::map<std::string, Account> accounts;      // by e-mail
        std::map<std::string, std::string> sessions;  // session id to e-mail
        std::map<std::string, AccessGrant> access_tokens;
        std::map<std::string, RefreshGrant> refresh_tokens;
        /// Each session's one refresh token that is not used yet.
        std::map<std::string, std::string> active_refresh;
        Duration access_lifetime = 1h;
        int next_id = 1;
        AuthRateLimits limits;
        std::map<std::string, SignInBucket> sign_in_buckets;  // by e-mail
        /// When each e-mail of the last hour went out.
        std::deque<Instant> emails_sent;
        std::vector<AuthMail> mails;
    };

    HttpResponse _handle(const std::string& name, const HttpRequest& request);
    HttpResponse _signup(State& state, const Json& body);
    HttpResponse _recover(State& state, const Json& body);
    /// Sends one e-mail of `kind`, whose last one to this account went out at `last_sent`, or gives the refusal.
    std::optional<HttpResponse> _send_mail(State& state, Account& account, const std::string& kind,
                                           std::optional<WallTime>& last_sent);
    HttpResponse _password_grant(State& state, const Json& body);
    HttpResponse _refresh_grant(State& state, const Json& body);
    HttpResponse _logout(State& state, const std::string& session_id, const std::string& scope);
    /// A new access token, with `refresh_token` as the refresh token, or a new one when it is empty.
    HttpResponse _issue(State& state, const std::string& session_id, std::string refresh_token = {},
                        const std::string& parent = {});
    /// The session of a live bearer token, or the refusal.
    std::variant<std::string, HttpResponse> _bearer(const State& state, const HttpRequest& request) const;

    std::string _add_account(State& state, const std::string& email, const std::string& password,
                             const Json& metadata) const;
    /// An account's record as the service hands it out.
    Json _user_record(const Account& account) const;
    std::string _access_token(const State& state, const std::string& session_id, const Account& account) const;

    Clock& _clock;
    const std::string _publishable_key;
    /// Signs the access tokens.
    const std::string _jwt_secret;
    Guarded<State> _state;
};

/// For `Faults::inject` on a service of the interface: the answer of its rate limiter for `times` requests, 429
/// "over_request_rate_limit".
Fault throttled(int times);
/// The same for the answer to refreshes of one session that meet on the server, 409 "conflict".
Fault conflicting(int times);

}  // namespace zephyn::sandbox
