// The message path's envelope reader, over any text a page could post.

#include "bridge/protocol.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto envelope = velta::bridge::read_envelope(velta::fuzz::as_text(data, size));
    if (envelope) {
        (void)velta::bridge::split_command(envelope->command);
    }
    return 0;
}
