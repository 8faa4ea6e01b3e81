#include <regex>

#include <gmock/gmock.h>

#include "core/firewall/rule_families.h"
#include "core/firewall/rule_names.h"
#include "core/firewall/scripts.h"
#include "support/text.h"

namespace zephyn {
namespace {

using testing::ElementsAre;

// gtest's own regular expressions are too plain on Windows: no classes, no counts.
MATCHER_P(FullyMatches, pattern, "matches " + std::string{pattern}) {
    return std::regex_match(arg, std::regex{pattern});
}

TEST(RulePrefixes, EachFamilyHasItsPrefixUnderEveryIdOnceInTheSweepOrder) {
    const RulePrefixes& shipped = rule_prefixes();
    EXPECT_THAT(shipped.all(), ElementsAre("Zephyn_KSApp_", "Zephyn_KSFull_", "Zephyn_KSShield_", "Zephyn_KSQuic_",
                                           "Zephyn_KSIPv6_", "Zephyn_KSSelf_", "Zephyn_KillSwitch_", "Trelvik_KSApp_",
                                           "Trelvik_KSFull_", "Trelvik_KSShield_", "Trelvik_KSQuic_", "Trelvik_KSIPv6_",
                                           "Trelvik_KSSelf_", "Trelvik_KillSwitch_"));

    EXPECT_EQ(make_rule_prefixes("Zephyn", {}).all().size(), 7U);
    const RulePrefixes two = make_rule_prefixes("Z", {"A", "B", "A"});
    EXPECT_THAT(two.apps.legacy, ElementsAre("A_KSApp_", "B_KSApp_", "A_KSApp_"));
    EXPECT_EQ(two.all().size(), 21U);
    EXPECT_EQ(make_rule_prefixes("Z", {"Z"}).all().size(), 7U);
}

TEST(ProgramRuleNames, TellProgramsApartAndNeverLoseTheHash) {
    const std::string chrome = program_rule_name("Zephyn_KSApp_", "C:\\Program Files\\Google\\chrome.exe");
    EXPECT_THAT(chrome, FullyMatches("Zephyn_KSApp_chrome_exe_[0-9a-f]{8}"));
    EXPECT_EQ(program_rule_name("Zephyn_KSQuic_", "C:\\Program Files\\Google\\chrome.exe").substr(14),
              chrome.substr(13));
    EXPECT_EQ(program_rule_name("P_", "my app (x86).exe").substr(0, 19), "P_my_app__x86__exe_");
    EXPECT_TRUE(program_rule_name("P_", "C:\\Réseau\\Ñ١.exe").starts_with("P_Ñ١_exe_"));

    const auto suffix = [](const std::string& path) { return program_rule_name("P_", path).substr(10); };
    EXPECT_EQ(suffix("C:\\A\\app.exe"), suffix("c:/a//./b/../APP.EXE"));
    EXPECT_NE(suffix("C:\\A\\app.exe"), suffix("C:\\B\\app.exe"));

    const std::string base(200, 'x');
    const std::string first = program_rule_name("Zephyn_KSApp_", "C:\\one\\" + base + ".exe");
    const std::string second = program_rule_name("Zephyn_KSApp_", "C:\\two\\" + base + ".exe");
    EXPECT_EQ(char_count(first), LONGEST_RULE_NAME);
    EXPECT_NE(first, second);
    EXPECT_THAT(first, FullyMatches("Zephyn_KSApp_x+_[0-9a-f]{8}"));
}

TEST(Scripts, QuoteDoublesEveryKindOfSingleQuoteAndNothingElse) {
    EXPECT_EQ(scripts::quote("it's"), "'it''s'");
    EXPECT_EQ(scripts::quote("a\u2018b\u2019c\u201ad\u201be\u201cf\"g`h$i"),
              "'a\u2018\u2018b\u2019\u2019c\u201a\u201ad\u201b\u201be\u201cf\"g`h$i'");
    EXPECT_EQ(scripts::escape_wildcards("Ethernet [USB]*?`"), "Ethernet `[USB`]`*`?``");
}

TEST(Scripts, TheTeardownNamesEveryPatternOnItsSecondLine) {
    const std::vector<std::string> lines = split(scripts::teardown(rule_prefixes().all()), "\n");
    EXPECT_EQ(lines.at(1),
              "$pats = @('Zephyn_KSApp_*', 'Zephyn_KSFull_*', 'Zephyn_KSShield_*', 'Zephyn_KSQuic_*', "
              "'Zephyn_KSIPv6_*', 'Zephyn_KSSelf_*', 'Zephyn_KillSwitch_*', 'Trelvik_KSApp_*', 'Trelvik_KSFull_*', "
              "'Trelvik_KSShield_*', 'Trelvik_KSQuic_*', 'Trelvik_KSIPv6_*', 'Trelvik_KSSelf_*', "
              "'Trelvik_KillSwitch_*');");
}

}  // namespace
}  // namespace zephyn
