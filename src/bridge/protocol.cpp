/*
 * Translates between the page's calls and the shell's own types, in both directions. A call
 * arrives either as a request on the private scheme, with its details in headers, or as a JSON
 * envelope; `read_scheme_request` and `read_envelope` check and unpack these and stop at the first
 * failure. The result travels back as a `BridgeAnswer`, which becomes an HTTP-like response
 * through `scheme_response` or a script that runs the page's callback through `answer_script`.
 * Apart from a per-thread cache of the last parsed origin, the functions share no mutable state.
 */
#include "bridge/protocol.hpp"

#include "support/json.hpp"
#include "support/text.hpp"
#include "web/mime.hpp"

#include <limits>
#include <optional>
#include <string>

namespace velta::bridge {

namespace {

using Json = nlohmann::json;

constexpr std::string_view json_type = "application/json";
constexpr std::string_view octet_stream_type = "application/octet-stream";

// The page and the private scheme have different origins, so the engine lets the page read the
// response only with these headers. A custom header stays hidden from scripts unless it is exposed
// by name, and the page needs this one to tell success from failure.
void add_cors_headers(host::HeaderList& headers) {
    headers.emplace_back("Access-Control-Allow-Origin", "*");
    headers.emplace_back("Access-Control-Expose-Headers", std::string(header_response));
}

// Reads a required text header: absent or not text fails with the given texts.
Result<std::string_view> required_text_header(const host::HeaderList& headers,
                                              std::string_view name, const char* missing,
                                              const char* not_text) {
    auto value = host::find_header(headers, name);
    if (!value) {
        return fail(missing);
    }
    if (!is_header_text(*value)) {
        return fail(not_text);
    }
    return *value;
}

// Gives each way of failing its own text: header absent, header not plain text, or text that is no
// unsigned 32-bit decimal.
Result<std::uint32_t> id_header(const host::HeaderList& headers, std::string_view name,
                                const char* missing, const char* not_text,
                                const char* not_numeric) {
    auto value = required_text_header(headers, name, missing, not_text);
    if (!value) {
        return std::unexpected(value.error());
    }
    auto id = parse_u32_decimal(*value);
    if (!id) {
        return fail(not_numeric);
    }
    return *id;
}

bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    // The view ends before the literal's terminating zero, so a zero byte is not found and is
    // refused.
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (!is_token_char(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Header values may hold any byte but the controls (tab excepted) and DEL.
bool is_header_value(std::string_view value) {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // Unlike `is_header_text`, this lets bytes from 0x80 up pass. Refusing carriage return and
        // line feed keeps a value from running on into a further header line.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return false;
        }
    }
    return true;
}

Result<std::uint32_t> envelope_id(const Json& envelope, const char* field) {
    auto it = envelope.find(field);
    if (it == envelope.end()) {
        return fail(std::string("missing field `") + field + "`");
    }
    // The comparison is made in 64 bits, before the narrowing cast: 4294967295 passes, while
    // 4294967296 is refused instead of wrapping to 0. Negative numbers and fractions such as 1.5
    // are not stored as unsigned and fail the first test.
    if (!it->is_number_unsigned() ||
        it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(std::string("invalid value for field `") + field +
                    "`: " + write_json_lossy(*it) + ", expected an unsigned 32-bit integer");
    }
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

Result<std::string> envelope_string(const Json& envelope, const char* field) {
    auto it = envelope.find(field);
    if (it == envelope.end()) {
        return fail(std::string("missing field `") + field + "`");
    }
    if (!it->is_string()) {
        return fail(std::string("invalid type for field `") + field + "`: " + it->type_name() +
                    ", expected a string");
    }
    return it->get<std::string>();
}

} // namespace

// A value that cannot be written as JSON turns into a failure answer carrying the reason, so the
// caller gets an answer in either case and has no error to handle.
BridgeAnswer BridgeAnswer::json(const nlohmann::json& value) {
    auto text = write_json(value);
    if (!text) {
        return failure(text.error().message);
    }
    return BridgeAnswer(Kind::json, std::move(*text));
}

// The text is not parsed here. It has to be complete JSON already, because `answer_script` writes
// it into a script as an expression.
BridgeAnswer BridgeAnswer::json_text(std::string text) {
    return BridgeAnswer(Kind::json, std::move(text));
}

BridgeAnswer BridgeAnswer::raw(std::string bytes) {
    return BridgeAnswer(Kind::raw, std::move(bytes));
}

// The message is stored as a quoted JSON string, so the data of a failure is JSON text just like
// that of a `json` answer, and both can take the same path to the page.
BridgeAnswer BridgeAnswer::failure(std::string_view message) {
    return BridgeAnswer(Kind::failure, json_quote(message));
}

BridgeAnswer BridgeAnswer::failure_value(const nlohmann::json& value) {
    auto text = write_json(value);
    if (!text) {
        return failure(text.error().message);
    }
    return BridgeAnswer(Kind::failure, std::move(*text));
}

// Accepts printable ASCII and tab; an empty value passes, so callers that need content must test
// for it themselves.
bool is_header_text(std::string_view value) {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (!((c >= 0x20 && c <= 0x7e) || c == '\t')) {
            return false;
        }
    }
    return true;
}

// One leading plus sign is allowed and leading zeros do not matter: "+7" and "007" both give 7.
// The empty text, "+" alone, "-1" and "1 " give no value.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps the sum from overflowing: `value` is at most 4294967295
        // before a step, so ten times that plus 9 fits easily in 64 bits, however long the text
        // is.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

// A document sends the same Origin header with every call; the last text's parse is kept (per
// thread, as the parser itself is pure) so that a stream of calls parses it once.
Result<web::Url> parse_origin_header(std::string_view text) {
    thread_local std::string last_text;
    thread_local std::optional<web::Url> last_url;
    // The optional is empty until a first parse succeeds, which keeps an empty header from
    // matching the initial empty `last_text`. The caller receives a copy and may move from it
    // without touching the cache.
    if (last_url && text == last_text) {
        return *last_url;
    }
    auto url = web::parse_url(text);
    // A failed parse leaves the cached pair as it was, so the text and the URL still belong
    // together, and a bad header is parsed again each time.
    if (url) {
        last_text.assign(text);
        last_url = *url;
    }
    return url;
}

} // namespace

std::string command_from_uri(std::string_view uri) {
    std::string_view rest = uri;
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto authority_end = rest.find_first_of("/?#");
        // An authority with nothing behind it leaves an empty rest, and so an empty command name.
        rest.remove_prefix(authority_end == std::string_view::npos ? rest.size() : authority_end);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with('/')) {
        rest.remove_prefix(1);
    }
    // Decoding comes last so that an escaped delimiter stays part of the name: "%3F" becomes a
    // question mark here, after the query has been cut off.
    return web::percent_decode_utf8_lossy(rest);
}

// Builds the request from the URI and headers first and touches the body last. The order of the
// checks decides which error the page sees when several things are wrong. On success the body,
// unless it was JSON, and the headers have been moved out of `request`, so the caller must not
// read them afterwards.
Result<BridgeRequest> read_scheme_request(host::SchemeRequest& request) {
    BridgeRequest out;
    out.command = command_from_uri(request.uri);
    out.webview_label = request.webview_label;
    const host::HeaderList& headers = request.headers;

    enum class BodyForm { json, raw, other };
    // Raw is the default: it applies when the content type is absent or is not plain text, as well
    // as for octet-stream.
    BodyForm form = BodyForm::raw;
    std::string media_type;
    if (auto value = host::find_header(headers, "Content-Type"); value && is_header_text(*value)) {
        auto mime = web::parse_mime_type(*value);
        if (!mime) {
            return fail("unknown content type");
        }
        // The essence is the type without its parameters, so "application/json; charset=utf-8"
        // counts as JSON too.
        const std::string essence = mime->essence();
        if (essence == json_type) {
            form = BodyForm::json;
        } else if (essence != octet_stream_type) {
            // An unsupported type is only noted here. It is reported after the header checks, so a
            // missing key or origin is named first.
            form = BodyForm::other;
            media_type = mime->serialize();
        }
    }

    auto key = required_text_header(headers, header_invoke_key, "missing Skiff-Invoke-Key header",
                                    "Skiff invoke key header value must be a string");
    if (!key) {
        return std::unexpected(key.error());
    }
    // The key is copied, not compared; the comparison is done by `invoke_key_matches`.
    out.invoke_key = std::string(*key);

    auto origin = required_text_header(headers, "Origin", "missing Origin header",
                                       "Origin header value must be a string");
    if (!origin) {
        return std::unexpected(origin.error());
    }
    auto origin_url = parse_origin_header(*origin);
    if (!origin_url) {
        return fail("Origin header is not a valid URL");
    }
    out.origin = std::move(*origin_url);
    // The engine writes the header from the document's origin, as location.origin gives it.
    out.document_origin = std::string(*origin);

    auto callback = id_header(headers, header_callback, "missing Skiff-Callback header",
                              "Skiff callback header value must be a string",
                              "Skiff callback header value must be a numeric string");
    if (!callback) {
        return std::unexpected(callback.error());
    }
    out.callback = *callback;
    auto error = id_header(headers, header_error, "missing Skiff-Error header",
                           "Skiff error header value must be a string",
                           "Skiff error header value must be a numeric string");
    if (!error) {
        return std::unexpected(error.error());
    }
    out.error = *error;

    switch (form) {
    case BodyForm::raw:
        out.body = RawBytes{std::move(request.body)};
        break;
    case BodyForm::json:
        // An empty body is not valid JSON, so a call without arguments is given an empty object
        // instead of a parse error.
        if (request.body.empty()) {
            out.body = Json::object();
        } else {
            auto value = parse_json(request.body);
            if (!value) {
                return std::unexpected(value.error());
            }
            out.body = std::move(*value);
        }
        break;
    case BodyForm::other:
        return fail("content type " + media_type + " is not implemented");
    }
    // This move must stay behind the last header lookup, since `headers` is a reference to the
    // same list.
    out.headers = std::move(request.headers);
    return out;
}

// Reads the fields one by one, and the first one that is missing or malformed decides the error.
// Unknown fields are ignored.
Result<Envelope> read_envelope(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    const Json& value = *parsed;
    if (!value.is_object()) {
        return fail(std::string("invalid type: ") + value.type_name() +
                    ", expected the envelope object");
    }
    Envelope out;
    auto command = envelope_string(value, "cmd");
    if (!command) {
        return std::unexpected(command.error());
    }
    out.command = std::move(*command);
    auto callback = envelope_id(value, "callback");
    if (!callback) {
        return std::unexpected(callback.error());
    }
    out.callback = *callback;
    auto error = envelope_id(value, "error");
    if (!error) {
        return std::unexpected(error.error());
    }
    out.error = *error;
    // The payload must be present, but any JSON value will do, including null.
    auto payload = value.find("payload");
    if (payload == value.end()) {
        return fail("missing field `payload`");
    }
    // `options` and the entries read from it may be absent or null, which both leave the defaults
    // of `out` in place; a value of the wrong type is an error.
    if (auto options = value.find("options"); options != value.end() && !options->is_null()) {
        if (!options->is_object()) {
            return fail(std::string("invalid type for field `options`: ") + options->type_name() +
                        ", expected an object");
        }
        if (auto headers = options->find("headers");
            headers != options->end() && !headers->is_null()) {
            if (!headers->is_object()) {
                return fail(std::string("invalid type for field `options.headers`: ") +
                            headers->type_name() + ", expected an object");
            }
            for (const auto& [name, header_value] : headers->items()) {
                // `shown` serves two purposes: for a string it is the header's value, and for
                // anything else it is the JSON text for the error message, as the next test
                // refuses such a value.
                const std::string shown = header_value.is_string() ? header_value.get<std::string>()
                                                                   : write_json_lossy(header_value);
                if (!header_value.is_string() || !is_header_name(name) || !is_header_value(shown)) {
                    return fail("invalid header `" + name + "` `" + shown + "`");
                }
                out.headers.emplace_back(name, shown);
            }
        }
        if (auto blocked = options->find("customProtocolIpcBlocked");
            blocked != options->end() && !blocked->is_null()) {
            if (!blocked->is_boolean()) {
                return fail(std::string("invalid type for field "
                                        "`options.customProtocolIpcBlocked`: ") +
                            blocked->type_name() + ", expected a boolean");
            }
            out.custom_protocol_ipc_blocked = blocked->get<bool>();
        }
    }
    // The temporary string supplies the terminated text that `envelope_string` takes, and it lives
    // until the call has returned.
    auto key = envelope_string(value, std::string(envelope_key_field).c_str());
    if (!key) {
        return std::unexpected(key.error());
    }
    out.invoke_key = std::move(*key);
    // The payload is moved rather than copied, as it can be large. This has to come after the
    // other reads, because `value` refers to the same object. The lookup does not insert a new
    // member, since the field was found above.
    out.payload = std::move((*parsed)["payload"]);
    return out;
}

// A script may reach the web view after it has moved on to another document, so the code behind
// the guard runs only where the origin still matches. Opaque origins all read "null" and cannot be
// told apart, so for them the block never runs. The opened block must be closed with
// `origin_guard_closing`.
std::string origin_guard_opening(std::string_view origin) {
    if (origin.empty() || origin == "null") {
        return "if (false) {";
    }
    // A JSON string is a valid script string literal; the origin is ASCII in practice, and
    // anything it might hold is escaped.
    return "if (location.origin === " + json_quote(origin) + ") {";
}

// Quoting the text as JSON keeps quotes and line breaks in it from ending the string literal.
std::string console_error_script(std::string_view origin, std::string_view text) {
    return origin_guard_opening(origin) + " console.error(" + json_quote(text) + ")" +
           std::string(origin_guard_closing);
}

// Splits "plugin:fs|read" into the family "fs" and the command "read"; a second bar and what
// follows it are dropped. "plugin:fs" gives an empty command, and a name without the prefix leaves
// both fields empty. The parts are views into `name`, which must outlive the result.
CommandName split_command(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (name.size() < prefix.size() || !name.starts_with(prefix)) {
        return CommandName{.family_command = false, .family = {}, .command = {}};
    }
    std::string_view rest = name.substr(prefix.size());
    const auto first = rest.find('|');
    if (first == std::string_view::npos) {
        return CommandName{.family_command = true, .family = rest, .command = {}};
    }
    std::string_view command = rest.substr(first + 1);
    command = command.substr(0, command.find('|'));
    return CommandName{.family_command = true, .family = rest.substr(0, first), .command = command};
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
    // An empty expected key matches nothing, not even an empty given one. The test also keeps the
    // remainder by `expected.size()` below from dividing by zero.
    if (expected.empty()) {
        return false;
    }
    // Every byte of the given key is looked at, whatever matched before.
    unsigned difference = expected.size() == given.size() ? 0U : 1U;
    // The index into `expected` wraps around, so a longer given key stays in range. A difference
    // in length has already set a bit in `difference`, so a repeated key such as "abab" against
    // "ab" still fails.
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |=
            static_cast<unsigned>(static_cast<unsigned char>(given[i]) ^
                                  static_cast<unsigned char>(expected[i % expected.size()]));
    }
    return difference == 0;
}

// A failed command also gets status 200; the page learns the outcome from the response header
// instead. Failures are labelled as JSON because their data is JSON text.
host::SchemeResponse scheme_response(BridgeAnswer answer) {
    host::SchemeResponse response;
    response.status = 200;
    response.headers.reserve(4);
    add_cors_headers(response.headers);
    response.headers.emplace_back(std::string(header_response), answer.ok() ? "ok" : "error");
    response.headers.emplace_back("Content-Type", answer.kind() == BridgeAnswer::Kind::raw
                                                      ? std::string(octet_stream_type)
                                                      : std::string(json_type));
    // Taking the data comes after `ok` and `kind` have been read and moves what may be a large
    // body into the response.
    response.body = answer.take_data();
    return response;
}

// For replies that carry no command result: the status tells the outcome, and the header that
// marks an answer as ok or error is not set.
host::SchemeResponse scheme_text_response(int status, std::string text) {
    host::SchemeResponse response;
    response.status = status;
    add_cors_headers(response.headers);
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::move(text);
    return response;
}

// Answers the request a browser sends ahead of a cross-origin call with custom headers. The
// wildcard admits the bridge's own request headers; the body stays empty.
host::SchemeResponse scheme_preflight_response() {
    host::SchemeResponse response;
    response.status = 200;
    add_cors_headers(response.headers);
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return response;
}

namespace {

constexpr std::string_view run_callback_head = " window.__SKIFF_INTERNALS__.runCallback(";

// The length of json_text written by append_json_expression: the text, or the JSON.parse form
// when it is long, shaped as an object or array, and within the engine's string limit.
struct JsonExpressionForm {
    bool parse_form = false;
    std::size_t size = 0;
};

constexpr std::string_view json_parse_head = "JSON.parse('";
constexpr std::string_view json_parse_tail = "')";

// Decides the form and its exact length in one place, so the buffer can be reserved before
// anything is written. Empty text is caught by the size test, which must stay in front of the
// calls to `front`.
JsonExpressionForm json_expression_form(std::string_view json_text) {
    if (json_text.size() <= json_parse_threshold ||
        !(json_text.front() == '{' || json_text.front() == '[')) {
        return {false, json_text.size()};
    }
    // Each backslash or apostrophe costs one extra character. Leaving the threshold aside,
    // `{"a":"it's"}` has 12 characters and one apostrophe, and the fixed parts add 14, so the
    // expression is 27 long.
    std::size_t escapes = 0;
    for (char c : json_text) {
        escapes += (c == '\\' || c == '\'') ? 1 : 0;
    }
    const std::size_t fixed = json_parse_head.size() + json_parse_tail.size();
    const std::size_t bytes = fixed + json_text.size() + escapes;
    // UTF-16 units never exceed UTF-8 bytes, so the count is needed only for huge texts.
    if (bytes > max_js_string_length &&
        fixed + utf16_length(json_text) + escapes > max_js_string_length) {
        // Text too long for one string literal goes out as a plain object or array literal, which
        // is not a single string.
        return {false, json_text.size()};
    }
    return {true, bytes};
}

// `form` must come from `json_expression_form` for the same text. The added backslashes are undone
// when the script is read, so JSON.parse receives the original text.
void append_json_expression(std::string& out, std::string_view json_text, JsonExpressionForm form) {
    if (!form.parse_form) {
        out.append(json_text);
        return;
    }
    out.append(json_parse_head);
    for (char c : json_text) {
        if (c == '\\' || c == '\'') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.append(json_parse_tail);
}

// "runCallback(<id>, <data>)" for a document of `origin`, built in one buffer: `write_data`
// appends the data expression, `data_size` long. Answers can be many megabytes, and each copy of
// them shows.
template <typename WriteData>
std::string run_callback_with(std::string_view origin, std::uint32_t id, std::size_t data_size,
                              WriteData write_data) {
    const std::string opening = origin_guard_opening(origin);
    const std::string id_text = std::to_string(id);
    std::string script;
    // The 3 stands for the comma, the space and the closing parenthesis. A wrong `data_size` would
    // cost only memory or a reallocation, since the text itself is appended.
    script.reserve(opening.size() + run_callback_head.size() + id_text.size() + data_size + 3 +
                   origin_guard_closing.size());
    script.append(opening).append(run_callback_head).append(id_text).append(", ");
    write_data(script);
    script.append(")").append(origin_guard_closing);
    return script;
}

std::string run_callback_json_script(std::string_view origin, std::uint32_t id,
                                     std::string_view json_text) {
    // The form is worked out once and used for both the size and the writing, so a long text is
    // not scanned for escapes a second time.
    const JsonExpressionForm form = json_expression_form(json_text);
    return run_callback_with(origin, id, form.size, [&](std::string& script) {
        append_json_expression(script, json_text, form);
    });
}

} // namespace

// `data_expression` goes into the script unquoted and must already be a complete expression.
std::string run_callback_script(std::string_view origin, std::uint32_t id,
                                std::string_view data_expression) {
    return run_callback_with(origin, id, data_expression.size(),
                             [&](std::string& script) { script.append(data_expression); });
}

std::string json_expression(std::string_view json_text) {
    const JsonExpressionForm form = json_expression_form(json_text);
    std::string out;
    out.reserve(form.size);
    append_json_expression(out, json_text, form);
    return out;
}

// Writes the bytes as a script array of numbers, so "A" followed by a line feed becomes [65,10]. A
// byte takes at most three digits and a comma, hence four characters each plus the two brackets.
std::string byte_array_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 4 + 2);
    out.push_back('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        // Without the cast, bytes from 0x80 up would be negative where `char` is signed.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 100) {
            out.push_back(static_cast<char>('0' + b / 100));
        }
        // The tests look at the whole byte, not at the digit, so inner zeros are kept: 205 gives
        // 2, then 20 % 10 = 0, then 5.
        if (b >= 10) {
            out.push_back(static_cast<char>('0' + (b / 10) % 10));
        }
        out.push_back(static_cast<char>('0' + b % 10));
    }
    out.push_back(']');
    return out;
}

// The page registers two callbacks per call, and the kind of answer picks the id: results go to
// `callback`, failures to `error`. Raw bytes are sent as an array of numbers, since a script is
// text and cannot carry them directly.
std::string answer_script(std::string_view origin, const BridgeAnswer& answer,
                          std::uint32_t callback, std::uint32_t error) {
    switch (answer.kind()) {
    case BridgeAnswer::Kind::json:
        return run_callback_json_script(origin, callback, answer.data());
    case BridgeAnswer::Kind::raw:
        return run_callback_script(origin, callback, byte_array_text(answer.data()));
    case BridgeAnswer::Kind::failure:
        break;
    }
    return run_callback_json_script(origin, error, answer.data());
}

} // namespace velta::bridge
