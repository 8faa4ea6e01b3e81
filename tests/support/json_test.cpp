#include "support/json.h"

#include <gmock/gmock.h>

namespace zephyn {
namespace {

TEST(Json, WritesOurFilesExactForms) {
    const Json value = Json::parse(R"({"zeta": 1, "alpha": [true, null], "text": "Zé 😀 \"q\"", "empty": {}})");
    EXPECT_EQ(write_json(value),
              R"({"zeta": 1, "alpha": [true, null], "text": "Z\u00e9 \ud83d\ude00 \"q\"", "empty": {}})");
    EXPECT_EQ(write_json(value, JsonForm::indented),
              "{\r\n  \"zeta\": 1,\r\n  \"alpha\": [\r\n    true,\r\n    null\r\n  ],\r\n"
              "  \"text\": \"Z\\u00e9 \\ud83d\\ude00 \\\"q\\\"\",\r\n  \"empty\": {}\r\n}");
}

TEST(Json, InvalidTextIsReplacedNotThrown) {
    EXPECT_EQ(write_json(Json("a\xff"
                              "b")),
              R"("a\ufffdb")");
}

TEST(Json, RejectsWhatIsNotJsonOrAbsurdlyDeep) {
    for (const std::string& text : std::vector<std::string>{"", "{", "{'a': 1}", "[1,]", "nul",
                                                            std::string(5000, '[') + std::string(5000, ']')}) {
        EXPECT_EQ(parse_json(text), std::nullopt) << text.substr(0, 20);
    }
    EXPECT_EQ(parse_json(std::string(50, '[') + std::string(50, ']')).value().size(), 1U);
}

TEST(Json, LooseReadersKeepMissingNullAndZeroApart) {
    const Json object = Json::parse(
        R"({"zero": 0, "null": null, "text": "42", "neg": "-7", "float": 3.9, "huge": 1e30, "big": 18446744073709551615,
            "flag": true, "word": "yes", "blank": "", "list": []})");
    struct Row {
        const char* key;
        bool truth;
        std::optional<std::int64_t> whole;
        std::optional<std::string> text;
    };
    for (const Row& row : std::vector<Row>{
             {"missing", false, std::nullopt, std::nullopt},
             {"null", false, std::nullopt, std::nullopt},
             {"zero", false, 0, std::nullopt},
             {"text", true, 42, "42"},
             {"neg", true, -7, "-7"},
             {"float", true, 3, std::nullopt},
             {"huge", true, std::nullopt, std::nullopt},
             {"big", true, std::nullopt, std::nullopt},
             {"flag", true, 1, std::nullopt},
             {"word", true, std::nullopt, "yes"},
             {"blank", false, std::nullopt, ""},
             {"list", false, std::nullopt, std::nullopt},
         }) {
        const Json& value = member(object, row.key);
        EXPECT_EQ(truth(value), row.truth) << row.key;
        EXPECT_EQ(whole_number(value), row.whole) << row.key;
        EXPECT_EQ(text_of(value), row.text) << row.key;
    }
    EXPECT_TRUE(member(Json::parse("[1]"), "a").is_null());
    EXPECT_EQ(as_text(member(object, "null")), "");
    EXPECT_EQ(as_text(member(object, "list")), "[]");
}

}  // namespace
}  // namespace zephyn
