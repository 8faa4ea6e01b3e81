// What the login screen decides, without widgets: which input a submit may send, and which words its outcome shows.
// Pure functions: any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "auth/supabase_client.h"

namespace zephyn::login {

enum class Mode { signin, signup };

/// What the form holds at a submit. The e-mail is taken trimmed; the passwords exactly as typed.
struct FormInput {
    std::string email;
    std::string password;
    std::string confirmation;
};

/// The form's fields as the user left them: the e-mail trimmed, the rest unchanged.
FormInput read_input(const std::string& email, const std::string& password, const std::string& confirmation = {});

/// The translation key of the first reason not to send a sign-in, or nothing when it may be sent. The e-mail's form
/// is the service's business here.
std::optional<std::string> signin_rejection(const FormInput& input);

/// The same for a sign-up, whose checks come in a fixed order: both filled in, an "@", no throw-away domain, the
/// same password twice, then at least six characters.
std::optional<std::string> signup_rejection(const FormInput& input);

/// The service's words for a failure, shown as they are, even when empty; `fallback_key`'s text when it gave none.
/// A throttled call says, whatever the service's words, which limit it met and when a try may pass.
std::string failure_text(const AuthResult& result, const char* fallback_key);

/// The words for a sign-up the service took. Its answer is the same for a new address and for one that has an
/// account, so that nobody learns which addresses have one; it differs only in whether a confirmation e-mail went
/// out, and that is what the user is told. The stand-in user it gives for a confirmed account has no identity.
std::string signup_text(const AuthResult& result, const std::string& email);

/// How long another submit of the same kind is held after `result`: a throttled call's wait, else nothing. A
/// request sent sooner would only be refused again, and would keep the limit from refilling.
std::optional<std::chrono::seconds> submit_hold(const AuthResult& result);

}  // namespace zephyn::login
