#pragma once

// The bridge's wire forms: one call as the shell reads it from either transport
// (BridgeRequest), its one answer (BridgeAnswer), and the pure functions that read requests and
// write answers. No state and no threads here: the Bridge class drives these. Any thread.

#include "host/webview.hpp"
#include "support/error.hpp"
#include "web/url.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velta::bridge {

// Bytes as they came, neither text nor JSON.
struct RawBytes {
    std::string bytes;
};

// A call's arguments: a JSON value (usually an object of named arguments) or raw bytes.
using RequestBody = std::variant<nlohmann::json, RawBytes>;

struct BridgeRequest {
    std::string command; // the full command name
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    web::Url origin;
    // The calling document's origin as its own `location.origin` gives it, recorded when the
    // call was made: the "Origin" header, or what the message path read in the sending
    // document. Scripts sent back for the call run only in a document of this origin.
    std::string document_origin;
    RequestBody body;
    host::HeaderList headers;
    std::string invoke_key;
    std::string webview_label;
};

// The one answer of a call. Success carries JSON text or raw bytes; failure carries the JSON
// text of the failure value (a bridge refusal is a JSON string).
class BridgeAnswer {
public:
    enum class Kind { json, raw, failure };

    // Writes `value` as compact JSON; a value that cannot be written (a string that is not
    // UTF-8) becomes a failure answer holding the writer's description.
    static BridgeAnswer json(const nlohmann::json& value);
    // `text` must already be compact JSON text.
    static BridgeAnswer json_text(std::string text);
    static BridgeAnswer raw(std::string bytes);
    // A failure whose value is the JSON string `message`.
    static BridgeAnswer failure(std::string_view message);
    static BridgeAnswer failure_value(const nlohmann::json& value);
    // A failure whose value is the JSON string of the error's message, so that a command passes
    // on a failed step with `return failure_of(step);`.
    BridgeAnswer(const std::unexpected<Error>& error) // NOLINT(*-explicit-constructor)
        : BridgeAnswer(failure(error.error().message)) {}

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool ok() const { return m_kind != Kind::failure; }
    // JSON text (json, failure) or bytes (raw).
    [[nodiscard]] const std::string& data() const { return m_data; }
    std::string take_data() { return std::move(m_data); }

private:
    BridgeAnswer(Kind kind, std::string data) : m_kind(kind), m_data(std::move(data)) {}

    Kind m_kind;
    std::string m_data;
};

// Header names and values of the scheme.
inline constexpr std::string_view header_invoke_key = "Skiff-Invoke-Key";
inline constexpr std::string_view header_callback = "Skiff-Callback";
inline constexpr std::string_view header_error = "Skiff-Error";
inline constexpr std::string_view header_response = "Skiff-Response";
inline constexpr std::string_view envelope_key_field = "__SKIFF_INVOKE_KEY__";

// A header value counts as text when every byte is visible ASCII, a space or a tab.
bool is_header_text(std::string_view value);

// An unsigned 32-bit decimal: digits only, an optional leading "+", at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// The command name of a scheme address: the path without its leading "/", percent-decoded,
// invalid UTF-8 replaced by U+FFFD. Host, query and fragment are ignored.
std::string command_from_uri(std::string_view uri);

// Reads a POST of the scheme (the method was checked by the caller). The failure text is what
// the page receives with status 500. The request's body and headers are moved out.
Result<BridgeRequest> read_scheme_request(host::SchemeRequest& request);

// A message-path envelope, read but not yet bound to a web view and origin.
struct Envelope {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    nlohmann::json payload;
    host::HeaderList headers;
    bool custom_protocol_ipc_blocked = false;
    std::string invoke_key;
};

// Reads the JSON text a page posted to the message handler. The failure text goes to the
// page's console.
Result<Envelope> read_envelope(std::string_view text);

// Scripts the shell sends into a page run in whatever document the web view shows when they
// run, and a navigation to any origin may commit between sending and running. So every such
// script is wrapped in a test that the script itself makes when it runs:
// `if (location.origin === "<origin>") { ... }`, with the origin of the document the script is
// for (page script cannot change what location.origin says). An opaque origin ("null") is
// shared by every opaque document and proves nothing: a script for one runs nowhere.
// The opening text of the test for a document of `origin`; the script follows it, then
// origin_guard_closing.
std::string origin_guard_opening(std::string_view origin);
inline constexpr std::string_view origin_guard_closing = " }";

// The script that writes `text` to the console of a document of `origin` as an error.
std::string console_error_script(std::string_view origin, std::string_view text);

// "plugin:family|command" split; an application command has no family.
struct CommandName {
    bool family_command = false;
    std::string_view family;
    std::string_view command;
};
CommandName split_command(std::string_view name);

// Compares the keys in time that depends only on their lengths, so a page cannot learn the
// key a byte at a time by timing wrong guesses.
bool invoke_key_matches(std::string_view expected, std::string_view given);

// Answers on the scheme path. Every response carries the two access-control headers.
host::SchemeResponse scheme_response(BridgeAnswer answer);
host::SchemeResponse scheme_text_response(int status, std::string text);
host::SchemeResponse scheme_preflight_response();

// Answers on the message path.
inline constexpr std::size_t json_parse_threshold = 10240;
inline constexpr std::size_t max_js_string_length = 1073741821;
// "window.__SKIFF_INTERNALS__.runCallback(<id>, <data>)", for a document of `origin`.
std::string run_callback_script(std::string_view origin, std::uint32_t id,
                                std::string_view data_expression);
// A JSON text as a script expression: the text itself, or JSON.parse('...') over it when it is
// long and shaped as an object or array (the engine parses that faster than a literal).
std::string json_expression(std::string_view json_text);
// Bytes as a JSON array of numbers: "[1,2,3]".
std::string byte_array_text(std::string_view bytes);
// The script that delivers `answer` to the callback (success) or error callback of a document
// of `origin`.
std::string answer_script(std::string_view origin, const BridgeAnswer& answer,
                          std::uint32_t callback, std::uint32_t error);

} // namespace velta::bridge
