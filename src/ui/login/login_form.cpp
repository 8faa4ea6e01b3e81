#include "ui/login/login_form.h"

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
    if (result.throttled) return t("LOGIN_TOO_MANY_ATTEMPTS");
    return result.error ? *result.error : t(fallback_key);
}

}  // namespace zephyn::login
