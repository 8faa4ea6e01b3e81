#include "ui/login/login_form.h"

#include <algorithm>

#include "auth/disposable_emails.h"
#include "i18n/i18n.h"
#include "support/text.h"

namespace zephyn::login {
namespace {

constexpr std::size_t MINIMUM_PASSWORD = 6;

// The block list cannot stop a sign-up by failing: an address it cannot judge counts as a real one.
bool disposable(const std::string& email) {
    try {
        return is_disposable(email);
    } catch (const std::exception&) {
        return false;
    }
}

/// A wait in whole seconds up to two minutes, else in whole minutes rounded up. The unit symbols are the same in
/// every language of the program.
std::string wait_text(std::chrono::seconds wait) {
    constexpr std::chrono::minutes IN_SECONDS_UP_TO{2};
    if (wait <= IN_SECONDS_UP_TO) return std::to_string(wait.count()) + " s";
    return std::to_string(std::chrono::ceil<std::chrono::minutes>(wait).count()) + " min";
}

}  // namespace

FormInput read_input(const std::string& email, const std::string& password, const std::string& confirmation) {
    return {trim(email), password, confirmation};
}

std::optional<std::string> signin_rejection(const FormInput& input) {
    if (input.email.empty() || input.password.empty()) return "LOGIN_ENTER_BOTH";
    return std::nullopt;
}

std::optional<std::string> signup_rejection(const FormInput& input) {
    if (input.email.empty() || input.password.empty()) return "LOGIN_REQUIRED";
    if (!contains(input.email, "@")) return "LOGIN_INVALID_EMAIL";
    if (disposable(input.email)) return "LOGIN_DISPOSABLE_EMAIL";
    if (input.password != input.confirmation) return "LOGIN_PWD_MISMATCH";
    if (char_count(input.password) < MINIMUM_PASSWORD) return "LOGIN_PWD_TOO_SHORT";
    return std::nullopt;
}

std::string failure_text(const AuthResult& result, const char* fallback_key) {
    if (result.throttled) {
        const std::chrono::seconds wait = submit_hold(result).value_or(std::chrono::seconds{0});
        if (result.error_code != "over_email_send_rate_limit") {
            return t("LOGIN_TOO_MANY_ATTEMPTS", {{"wait", wait_text(wait)}});
        }
        // The same code stands for the hour's allowance of e-mails and for a second e-mail within the minute.
        return t(wait > std::chrono::minutes{1} ? "LOGIN_EMAIL_LIMIT" : "LOGIN_EMAIL_TOO_SOON",
                 {{"wait", wait_text(wait)}});
    }
    return result.error ? *result.error : t(fallback_key);
}

std::string signup_text(const AuthResult& result, const std::string& email) {
    const Json answer = result.data.value_or(Json{});
    const Json& identities = member(answer, "identities");
    const bool mailed = !(identities.is_array() && identities.empty());
    return t(mailed ? "LOGIN_SIGNUP_MAIL_SENT" : "LOGIN_SIGNUP_NO_MAIL", {{"email", email}});
}

std::optional<std::chrono::seconds> submit_hold(const AuthResult& result) {
    if (!result.throttled) return std::nullopt;
    // Without a figure of the service's, a minute: long enough for its request limiters to refill.
    return std::max(result.retry_after.value_or(std::chrono::minutes{1}), std::chrono::seconds{1});
}

}  // namespace zephyn::login
