// Reading a POST of the ipc scheme (the text form of wire.hpp), and the response written for a
// request that does not read.

#include "bridge/protocol.hpp"
#include "fuzz_support.hpp"
#include "wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    auto call = fuzz::read_wire_call(fuzz::as_text(data, size));
    if (!call.scheme) {
        return 0;
    }
    (void)bridge::command_from_uri(call.scheme->uri);
    auto request = bridge::read_scheme_request(*call.scheme);
    if (!request) {
        const auto response = bridge::scheme_text_response(500, request.error().message);
        fuzz::check(host::find_header(response.headers, "Access-Control-Allow-Origin").has_value(),
                    "every response carries the access-control headers");
        return 0;
    }
    (void)bridge::split_command(request->command);
    (void)bridge::invoke_key_matches(fuzz::invoke_key, request->invoke_key);
    return 0;
}
