// The JSON reader the bridge reads bodies and envelopes with (depth limit included), and the
// writers. A text that reads writes back to a text that reads to the same text again.

#include "fuzz_support.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const std::string_view text = fuzz::as_text(data, size);
    (void)json_quote(text);
    auto value = parse_json(text);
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
