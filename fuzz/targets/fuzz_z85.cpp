// Z85: text that decodes encodes back to itself; bytes (whole groups of four) that encode
// decode back to themselves.

#include "fuzz_support.hpp"
#include "support/z85.hpp"

#include <cstring>
#include <vector>

// Uses the same input twice: first as candidate Z85 text, where a refusal is fine, then as raw
// bytes, where the length alone decides whether encoding must succeed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const std::string_view text = fuzz::as_text(data, size);
    if (auto decoded = z85_decode(text)) {
        auto encoded = z85_encode(*decoded);
        fuzz::check(encoded.has_value(), "decoded bytes encode", text);
        fuzz::check_equal("decode then encode gives the text back", text, *encoded);
    }
    std::vector<std::byte> bytes(size);
    // memcpy needs valid pointers even for a count of zero, and data() of an empty vector may be
    // null.
    if (size != 0) {
        std::memcpy(bytes.data(), data, size);
    }
    auto encoded = z85_encode(bytes);
    // Checked both ways: 8 bytes must encode, 7 must be refused, and an empty input (0 % 4 == 0)
    // must encode.
    fuzz::check(encoded.has_value() == (size % 4 == 0), "only whole groups of four encode", text);
    if (encoded) {
        auto decoded = z85_decode(*encoded);
        fuzz::check(decoded.has_value() && *decoded == bytes, "encode then decode round-trips",
                    *encoded);
    }
    return 0;
}
