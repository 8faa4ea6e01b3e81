// The JSON reader that every answer and file goes through, and its readers of numbers and texts.
#include "support/json.h"

#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    const std::optional<Json> json = parse_json(fuzz::text_of(data, size));
    if (!json) return 0;
    write_json(*json, JsonForm::indented);
    const auto read = [](const Json& value) {
        truth(value);
        whole_number(value);
        decimal_number(value);
        text_of(value);
        as_text(value);
    };
    read(*json);
    if (json->is_object() || json->is_array()) {
        for (const Json& each : *json) read(each);
    }
    return 0;
}
