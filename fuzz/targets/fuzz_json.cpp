// The JSON reader the bridge reads bodies and envelopes with (depth limit included), and the
// writers. The fast reader reads only texts the library's reader reads, to the same value with
// the same number types, and `parse_json` gives what the library's reader gives, refusal texts
// included. A text that reads writes back to a text that reads to the same text again.

#include "fuzz_support.hpp"
#include "support/json.hpp"
#include "support/json_readers.hpp"
#include "test_support/json_typed.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const std::string_view text = fuzz::as_text(data, size);
    (void)json_quote(text);
    const auto library = json_readers::read_with_library(text, json_depth_limit);
    const auto outcome = [](const Result<nlohmann::json>& read) {
        return read ? test_support::typed_json_text(*read) : "error: " + read.error().message;
    };
    if (const auto fast = json_readers::read_fast(text, json_depth_limit)) {
        fuzz::check(library.has_value(), "the fast reader reads only what the library reads", text);
        fuzz::check_equal("the fast reader reads the library's value",
                          test_support::typed_json_text(*fast), outcome(library));
    }
    auto value = parse_json(text);
    fuzz::check_equal("parse_json gives what the library's reader gives", outcome(value),
                      outcome(library));
    if (!value) {
        return 0;
    }
    const std::string lossy = write_json_lossy(*value);
    auto written = write_json(*value);
    fuzz::check(written.has_value(), "a value read from UTF-8 text writes", text);
    fuzz::check_equal("the strict and lossy writers agree on UTF-8", *written, lossy);
    auto again = parse_json(*written);
    fuzz::check(again.has_value(), "written JSON reads back", *written);
    auto rewritten = write_json(*again);
    fuzz::check_equal("written JSON is stable", *written, rewritten.value_or("<failed>"));
    return 0;
}
