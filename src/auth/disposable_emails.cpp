#include "auth/disposable_emails.h"

#include <algorithm>
#include <array>

#include "support/text.h"

namespace zephyn {
namespace {

// Exact domains, sorted: an entry is neither a pattern nor a suffix.
constexpr auto DISPOSABLE_DOMAINS = std::to_array<std::string_view>({
    "10minutemail.co.uk",
    "10minutemail.com",
    "10minutemail.net",
    "20minutemail.com",
    "33mail.com",
    "anonbox.net",
    "armyspy.com",
    "burnermail.io",
    "byom.de",
    "cuvox.de",
    "dayrep.com",
    "discard.email",
    "discardmail.com",
    "dispostable.com",
    "dropmail.me",
    "einrot.com",
    "emailfake.com",
    "emailondeck.com",
    "fakeinbox.com",
    "fakemail.net",
    "fakemailgenerator.com",
    "fleckens.hu",
    "getairmail.com",
    "getnada.com",
    "grr.la",
    "guerrillamail.biz",
    "guerrillamail.com",
    "guerrillamail.de",
    "guerrillamail.net",
    "guerrillamail.org",
    "guerrillamailblock.com",
    "gustr.com",
    "harakirimail.com",
    "inboxkitten.com",
    "incognitomail.org",
    "jetable.org",
    "jourrapide.com",
    "mail-temp.com",
    "mailcatch.com",
    "maildrop.cc",
    "mailforspam.com",
    "mailinator.co.uk",
    "mailinator.com",
    "mailnesia.com",
    "mailnull.com",
    "mailpoof.com",
    "mintemail.com",
    "moakt.com",
    "mohmal.com",
    "mt2015.com",
    "mvrht.com",
    "mytemp.email",
    "nada.email",
    "pokemail.net",
    "rhyta.com",
    "sharklasers.com",
    "spam4.me",
    "spambox.us",
    "spamdecoy.net",
    "spamex.com",
    "spamgourmet.com",
    "superrito.com",
    "teleworm.us",
    "tempail.com",
    "tempinbox.com",
    "tempmail.com",
    "tempmail.net",
    "tempmail.us.com",
    "tempmailaddress.com",
    "tempmailo.com",
    "temp-mail.io",
    "temp-mail.org",
    "tempr.email",
    "throwawaymail.com",
    "trashmail.com",
    "trashmail.de",
    "trashmail.me",
    "trashmail.net",
    "trbvm.com",
    "wegwerfmail.de",
    "wegwerfmail.net",
    "yopmail.com",
    "yopmail.fr",
});
static_assert(DISPOSABLE_DOMAINS.size() == 83);

}  // namespace

bool is_disposable(std::string_view email) {
    const std::size_t at = email.rfind('@');
    if (at == std::string_view::npos) return false;
    const std::string domain = to_lower(trim(email.substr(at + 1)));
    return std::find(DISPOSABLE_DOMAINS.begin(), DISPOSABLE_DOMAINS.end(), domain) != DISPOSABLE_DOMAINS.end();
}

}  // namespace zephyn
