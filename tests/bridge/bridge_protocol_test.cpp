// The bridge's wire contract, driven through the Bridge class as the host would drive it.

#include "bridge_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace velta::bridge::testing {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so counters and recordings start empty, but they
// add up across the cases looped over inside one test.
class BridgeTest : public ::testing::Test, public BridgeFixture {};

// ---- Scheme: methods, web view, reading -------------------------------------------------

TEST_F(BridgeTest, PreflightAndOtherMethods) {
    auto request = post("plugin%3Aprobe%7Cping");
    request.method = "OPTIONS";
    // Without key, Origin or ids, a POST would fail; a preflight has to succeed without them.
    request.headers.clear();
    live_webviews.clear(); // the preflight does not look for the web view
    auto preflight = send_one(request);
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(preflight, "Access-Control-Expose-Headers"), "Skiff-Response");
    EXPECT_TRUE(preflight.body.empty());

    // Everything but the method is valid here, so the method alone causes the 405.
    for (const char* method : {"GET", "PUT", "DELETE", "HEAD", "PATCH"}) {
        auto refused_method = post("plugin%3Aprobe%7Cping");
        refused_method.method = method;
        auto response = send_one(refused_method);
        EXPECT_EQ(response.status, 405) << method;
        EXPECT_EQ(response.body, "only POST and OPTIONS are allowed") << method;
        EXPECT_EQ(header(response, "Content-Type"), "text/plain");
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Skiff-Response");
    }
    // Covers the preflight as well: it is answered without running the command named in its
    // address.
    EXPECT_EQ(probe->runs, 0);
}

// A missing web view is a failure of the bridge itself: status 500 with plain text, not a
// command's answer with a Skiff-Response header.
TEST_F(BridgeTest, WebviewGoneIsAnsweredBeforeTheRequestIsRead) {
    live_webviews.clear();
    auto request = post("plugin%3Aprobe%7Cping");
    request.headers.clear(); // reading would fail too; the web view comes first
    auto response = send_one(request);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "failed to acquire webview reference");
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
}

// One fault set, applied to an otherwise well-formed ping request.
struct ReadingCase {
    const char* name;
    // Applied in order through set_header and remove_header; an empty value is still sent, unlike
    // a removed header.
    std::vector<std::pair<std::string, std::optional<std::string>>> changes; // nullopt: remove
    std::string body;
    const char* expected;
};

// The order shown is: parse the content type, then key, Origin, callback id, error id. Cases with
// several faults prove it, since only the first is reported. Whether a parsed content type is
// supported is decided after the key check: `text/plain` without a key reports the key.
TEST_F(BridgeTest, ReadingFailuresInOrder) {
    const std::string key = "Skiff-Invoke-Key";
    // Two kinds of bad value are kept apart: bytes that are not header text, such as 0x01, 0x7f or
    // 0x80, and text that is not a number. 4294967296 is one above the 32-bit maximum, twenty
    // nines exceed 64 bits as well, and `-0` fails for its sign although its value is zero.
    const std::vector<ReadingCase> cases = {
        {"no key, origin or ids",
         {{key, {}}, {"Origin", {}}, {"Skiff-Callback", {}}},
         "{}",
         "missing Skiff-Invoke-Key header"},
        {"key not text", {{key, "k\x01y"}}, "{}", "Skiff invoke key header value must be a string"},
        {"key with a high byte",
         {{key, "k\xc3\xa9y"}},
         "{}",
         "Skiff invoke key header value must be a string"},
        {"no origin or ids", {{"Origin", {}}, {"Skiff-Error", {}}}, "{}", "missing Origin header"},
        {"origin not text",
         {{"Origin", "https://velta.app\x7f"}},
         "{}",
         "Origin header value must be a string"},
        {"origin null", {{"Origin", "null"}}, "{}", "Origin header is not a valid URL"},
        {"origin relative", {{"Origin", "/app/"}}, "{}", "Origin header is not a valid URL"},
        {"no callback",
         {{"Skiff-Callback", {}}, {"Skiff-Error", {}}},
         "{}",
         "missing Skiff-Callback header"},
        {"callback not text",
         {{"Skiff-Callback", "1\t\x80"}},
         "{}",
         "Skiff callback header value must be a string"},
        {"callback negative",
         {{"Skiff-Callback", "-1"}},
         "{}",
         "Skiff callback header value must be a numeric string"},
        {"callback above 32 bits",
         {{"Skiff-Callback", "4294967296"}},
         "{}",
         "Skiff callback header value must be a numeric string"},
        {"callback with spaces",
         {{"Skiff-Callback", " 1"}},
         "{}",
         "Skiff callback header value must be a numeric string"},
        {"callback empty",
         {{"Skiff-Callback", ""}},
         "{}",
         "Skiff callback header value must be a numeric string"},
        {"callback sign only",
         {{"Skiff-Callback", "+"}},
         "{}",
         "Skiff callback header value must be a numeric string"},
        {"callback hex",
         {{"Skiff-Callback", "0x1F"}},
         "{}",
         "Skiff callback header value must be a numeric string"},
        {"callback two signs",
         {{"Skiff-Callback", "++1"}},
         "{}",
         "Skiff callback header value must be a numeric string"},
        {"no error id", {{"Skiff-Error", {}}}, "{}", "missing Skiff-Error header"},
        {"error id not text",
         {{"Skiff-Error", "\x01"}},
         "{}",
         "Skiff error header value must be a string"},
        {"error id negative",
         {{"Skiff-Error", "-0"}},
         "{}",
         "Skiff error header value must be a numeric string"},
        {"error id too large",
         {{"Skiff-Error", "99999999999999999999"}},
         "{}",
         "Skiff error header value must be a numeric string"},
        {"unparsable content type, key missing too",
         {{"Content-Type", "json"}, {key, {}}},
         "{}",
         "unknown content type"},
        {"other content type",
         {{"Content-Type", "text/plain"}},
         "hello",
         "content type text/plain is not implemented"},
        {"other content type with parameters",
         {{"Content-Type", "Text/HTML; Charset=UTF-8"}},
         "",
         "content type text/html;charset=UTF-8 is not implemented"},
        {"other content type, key missing",
         {{"Content-Type", "text/plain"}, {key, {}}},
         "",
         "missing Skiff-Invoke-Key header"},
    };
    // Each case starts from a fresh request, so its changes do not carry over.
    for (const auto& c : cases) {
        auto request = post("plugin%3Aprobe%7Cping", c.body);
        for (const auto& [name, value] : c.changes) {
            if (value) {
                set_header(request, name, *value);
            } else {
                remove_header(request, name);
            }
        }
        auto response = send_one(request);
        EXPECT_EQ(response.status, 500) << c.name;
        EXPECT_EQ(response.body, c.expected) << c.name;
        EXPECT_EQ(header(response, "Content-Type"), "text/plain") << c.name;
        // The missing header lets the sender tell a request the bridge could not read from a
        // command that failed, which gets status 200 and `error`.
        EXPECT_EQ(header(response, "Skiff-Response"), "<absent>") << c.name;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << c.name;
        EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Skiff-Response") << c.name;
    }
    // Checked after the loop, so it covers every case: ping ran for none of them.
    EXPECT_EQ(probe->runs, 0);
}

// Counterpart of the refusals above: one optional plus sign, leading zeros, 0 and the 32-bit
// maximum are valid ids.
TEST_F(BridgeTest, AcceptedIdsAndHeaderForms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Skiff-Callback", "+1"},          {"Skiff-Callback", "4294967295"},
        {"Skiff-Callback", "0"},           {"Skiff-Error", "0004294967295"},
        {"skiff-callback", "7"},           {"Content-Type", "application/json; charset=utf-8"},
        {"Content-Type", "\x01 not text"}, // not text: read as raw bytes, which ping ignores
    };
    for (const auto& [name, value] : cases) {
        // Each case touches one header and leaves the others valid.
        auto request = post("plugin%3Aprobe%7Cping");
        set_header(request, name, value);
        auto response = send_one(request);
        EXPECT_EQ(response.status, 200) << name << ": " << value;
        // `ok` shows that ping itself answered, not just that reading succeeded.
        EXPECT_EQ(header(response, "Skiff-Response"), "ok") << name << ": " << value;
    }
}

// The sender gets the position of the error but not the JSON library's own exception prefix.
TEST_F(BridgeTest, JsonParseFailuresCarryTheReaderDescription) {
    // The bodies fail for different reasons: an open object, a trailing comma, an open array, an
    // invalid UTF-8 byte in a string, and text after a complete value.
    for (const std::string body : {"{", "{\"a\":1,}", "[1, 2", "{\"a\": \"\xff\"}", "{} x"}) {
        auto response = send_one(post("plugin%3Atest%7Cecho", body));
        EXPECT_EQ(response.status, 500) << body;
        EXPECT_NE(response.body.find("line 1, column"), std::string::npos)
            << body << " -> " << response.body;
        EXPECT_EQ(response.body.find("[json.exception"), std::string::npos) << response.body;
    }
    // The reader itself would stop at a NUL character and take what came before for the text.
    for (const auto& [body, text] : std::vector<std::pair<std::string, std::string>>{
             {std::string("{}\0garbage", 10), "line 1, column 3: syntax error - unexpected NUL"},
             {std::string("[1,\n 2]\0", 9), "line 2, column 4: syntax error - unexpected NUL"},
             {std::string("\0", 1), "line 1, column 1: syntax error - unexpected NUL"},
         }) {
        auto response = send_one(post("plugin%3Atest%7Cecho", body));
        EXPECT_EQ(response.status, 500) << body;
        EXPECT_NE(response.body.find(text), std::string::npos) << response.body;
    }
}

// ---- Bodies and answers on the scheme path ----------------------------------------------

TEST_F(BridgeTest, BodiesByContentType) {
    // Body and type as sent, then the type and bytes that echo has to give back.
    struct Case {
        const char* content_type;
        std::string body;
        const char* answer_type;
        std::string answer;
    };
    // The length keeps the leading NUL, and the closing brace character shows that a raw body is
    // not parsed as JSON.
    const std::string bytes("\x00\x01\xfe\xff{", 5);
    const std::vector<Case> cases = {
        {"application/json", "", "application/json", "{}"},
        {"application/json", " [1, {\"b\" : null}] ", "application/json", "[1,{\"b\":null}]"},
        {"application/json", "\"caf\xc3\xa9\"", "application/json", "\"caf\xc3\xa9\""},
        {"application/octet-stream", bytes, "application/octet-stream", bytes},
        {"", bytes, "application/octet-stream", bytes},
        {"", "", "application/octet-stream", ""},
    };
    for (const auto& c : cases) {
        auto response = send_one(post("plugin%3Atest%7Cecho", c.body, c.content_type));
        EXPECT_EQ(response.status, 200) << c.content_type;
        EXPECT_EQ(header(response, "Skiff-Response"), "ok");
        // The answer's type follows the kind of value echoed, so a request without a type gets
        // octet-stream back.
        EXPECT_EQ(header(response, "Content-Type"), c.answer_type) << c.content_type;
        EXPECT_EQ(response.body, c.answer) << c.content_type;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Skiff-Response");
    }
}

// Status 200 says the call reached a decision; Skiff-Response says whether that was success or
// failure.
TEST_F(BridgeTest, FailureAnswersAreStatus200WithSkiffResponseError) {
    auto response = send_one(post("plugin%3Aprobe%7Crefuse"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Skiff-Response"), "error");
    EXPECT_EQ(header(response, "Content-Type"), "application/json");
    // The failure object is the whole body, with no message or wrapper around it.
    EXPECT_EQ(response.body, "{\"code\":7}");

    // A value that cannot be written as JSON fails with the writer's description.
    auto bad = send_one(post("plugin%3Aprobe%7Cbad_utf8"));
    EXPECT_EQ(header(bad, "Skiff-Response"), "error");
    // The value could not be written, yet the answer is still valid JSON: a string with the
    // reason.
    EXPECT_TRUE(json::parse(bad.body).is_string()) << bad.body;
    EXPECT_NE(bad.body.find("UTF-8"), std::string::npos) << bad.body;
}

// ---- Invoke key -------------------------------------------------------------------------

TEST_F(BridgeTest, WrongKeyIsDroppedSilentlyOnBothPaths) {
    // Covers a difference in the last byte only, a longer key, a shorter one and none, so neither
    // comparing a prefix nor stopping at the shorter length would pass.
    const std::string wrong_keys[] = {
        "rT8%w&Zq2.Lm]9bV!xK1",  // last byte differs
        "rT8%w&Zq2.Lm]9bV!xK0x", // the key and one more byte
        "rT8%w&Zq2.Lm]9bV!xK",   // a prefix of the key
        "",
    };
    for (const auto& wrong : wrong_keys) {
        auto request = post("plugin%3Aprobe%7Cping");
        // The empty key is sent as an empty header; leaving the header out would give the
        // missing-header error instead of a silent drop.
        set_header(request, "Skiff-Invoke-Key", wrong);
        ::testing::internal::CaptureStderr();
        auto responses = send(request);
        auto envelope_value = envelope("plugin:probe|ping");
        envelope_value["__SKIFF_INVOKE_KEY__"] = wrong;
        // The same wrong key again, this time inside an envelope on the message path.
        message(envelope_value.dump());
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(responses.empty()) << wrong;
        // send() has returned, so last_responder is the one remaining reference if the bridge
        // dropped the call completely.
        EXPECT_EQ(last_responder.use_count(), 1) << "the bridge kept the responder";
        EXPECT_TRUE(take_scripts().empty()) << wrong;
        EXPECT_EQ(host.pending(), 0U);
        EXPECT_EQ(probe->runs, 0) << wrong;
        // Two calls were made, one on each path, so two line ends are expected.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err; // one line per call
        EXPECT_NE(err.find("wrong invoke key"), std::string::npos) << err;
        // The log must contain neither the expected key nor the one that was sent.
        EXPECT_EQ(err.find(test_key), std::string::npos) << err;
        // Searching for an empty text finds it at position 0, so this check makes sense only for a
        // non-empty key.
        if (!wrong.empty()) {
            EXPECT_EQ(err.find(wrong), std::string::npos) << err;
        }
    }
    // Work handed to the pool by mistake could still be running; waiting first makes the final
    // count reliable.
    pool.wait_idle();
    EXPECT_EQ(probe->runs, 0);
    EXPECT_TRUE(queries.empty()) << "the grant check ran for a dropped call";
}

TEST_F(BridgeTest, RightKeyRunsTheCommandOnce) {
    // Same request as the dropped ones but with the right key, which shows that the key alone made
    // the difference.
    auto response = send_one(post("plugin%3Aprobe%7Cping"));
    EXPECT_EQ(response.body, "\"pong\"");
    EXPECT_EQ(probe->runs, 1);
}

// ---- Grant check and dispatch -----------------------------------------------------------

TEST_F(BridgeTest, DispatchTexts) {
    struct Case {
        const char* encoded;
        const char* expected; // the failure answer's JSON text; nullptr: success
    };
    // The fixture registers no tray family, so even a real command name is not found there. A name
    // without a bar has an empty command, hence the two spaces; a second bar and what follows are
    // ignored. Query and fragment are cut off, a bad escape becomes U+FFFD, and the `plugin:`
    // prefix is case-sensitive.
    const std::vector<Case> cases = {
        {"plugin%3Atray%7Cnew", "\"plugin tray not found\""},
        {"plugin%3Aprobe%7Cnope", "\"Command nope not found\""},
        {"plugin%3Aprobe", "\"Command  not found\""},
        {"plugin:", "\"plugin  not found\""},
        {"plugin%3Aprobe%7Cping%7Cextra", nullptr},
        {"plugin%3Aprobe|ping?query#fragment", nullptr},
        {"my_command", "\"Command my_command not found\""},
        {"plugin", "\"Command plugin not found\""},
        {"", "\"Command  not found\""},
        {"plugin%3A%FF%7Cx", "\"plugin \xef\xbf\xbd not found\""},
        {"Plugin%3Aprobe%7Cping", "\"Command Plugin:probe|ping not found\""},
    };
    for (const auto& c : cases) {
        auto response = send_one(post(c.encoded));
        // An unknown command is a command failure, so the status stays 200.
        EXPECT_EQ(response.status, 200) << c.encoded;
        // The names expected to succeed all lead to ping.
        if (c.expected == nullptr) {
            EXPECT_EQ(header(response, "Skiff-Response"), "ok") << c.encoded;
            EXPECT_EQ(response.body, "\"pong\"");
        } else {
            EXPECT_EQ(header(response, "Skiff-Response"), "error") << c.encoded;
            EXPECT_EQ(response.body, c.expected) << c.encoded;
        }
    }
}

TEST_F(BridgeTest, GrantCheckSeesTheCallAndRefusesBeforeDispatch) {
    // tray|new and app_cmd have nothing behind them here, so `not allowed` instead of `not found`
    // proves that the check comes before the lookup.
    refused = {"plugin:probe|ping", "plugin:tray|new", "app_cmd"};
    for (const char* command : {"plugin:probe|ping", "plugin:tray|new", "app_cmd"}) {
        auto response =
            send_one(post(web::percent_encode(command, web::PercentEncodeSet::component)));
        EXPECT_EQ(header(response, "Skiff-Response"), "error");
        EXPECT_EQ(response.body, "\"Command " + std::string(command) + " not allowed by ACL\"");
    }
    EXPECT_EQ(probe->runs, 0);
    // One query for each call; ASSERT, since the lines below index into the list.
    ASSERT_EQ(queries.size(), 3U);
    EXPECT_EQ(queries[0].command, "plugin:probe|ping");
    EXPECT_TRUE(queries[0].family_command);
    // The Origin header is parsed as a URL, and its written form gains the trailing slash.
    EXPECT_EQ(queries[0].origin, "https://velta.app/");
    EXPECT_EQ(queries[0].window, "main");
    EXPECT_EQ(queries[0].webview, "main");
    // app_cmd has no `plugin:` prefix, so it is reported as a command outside the families.
    EXPECT_FALSE(queries[2].family_command);

    // Message path: the origin is the posting frame's address.
    queries.clear();
    // Address and document origin differ on purpose: the check has to see the full address with
    // path and query, while the script below is guarded by the document origin.
    message(envelope("plugin:probe|ping").dump(), "main", "https://www.velta.app/app/x?y");
    ASSERT_EQ(queries.size(), 1U);
    EXPECT_EQ(queries[0].origin, "https://www.velta.app/app/x?y");
    auto scripts_seen = take_scripts();
    ASSERT_EQ(scripts_seen.size(), 1U);
    // A refusal goes to the envelope's error id, 22.
    EXPECT_EQ(scripts_seen[0].script,
              for_document(workspace_origin, "window.__SKIFF_INTERNALS__.runCallback(22, "
                                             "\"Command plugin:probe|ping not allowed by ACL\")"));
}

TEST_F(BridgeTest, EachSchemeCallIsCheckedWithItsOwnOrigin) {
    // Calls from several documents interleave; a repeated Origin must not stand in for a new one.
    const std::vector<std::pair<std::string, std::string>> origins = {
        {"https://velta.app", "https://velta.app/"},
        {"https://evil.example:8443", "https://evil.example:8443/"},
        {"https://velta.app", "https://velta.app/"},
        {"https://velta.app", "https://velta.app/"},
        {"http://velta.app", "http://velta.app/"},
        {"https://xn--velt-7na.app", "https://xn--velt-7na.app/"},
    };
    // Nothing is in `refused`, so every origin passes; the test is about what the check was told.
    for (const auto& [origin, _] : origins) {
        auto request = post("plugin%3Aprobe%7Cping");
        set_header(request, "Origin", origin);
        EXPECT_EQ(header(send_one(request), "Skiff-Response"), "ok") << origin;
    }
    // Repeated origins are checked again too: six calls give six queries.
    ASSERT_EQ(queries.size(), origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
        EXPECT_EQ(queries[i].origin, origins[i].second) << i;
    }
    EXPECT_EQ(probe->runs, static_cast<int>(origins.size()));

    // An origin that does not parse is refused even right after one that did.
    auto request = post("plugin%3Aprobe%7Cping");
    // Ports end at 65535, so this is not a valid URL although scheme and host match a call that
    // just passed.
    set_header(request, "Origin", "https://velta.app:99999");
    EXPECT_EQ(send_one(request).body, "Origin header is not a valid URL");
}

// Fetching channel data goes past the grant check, even when the check would refuse it.
TEST_F(BridgeTest, ChannelFetchIsNeverChecked) {
    refused = {std::string(channel_fetch_command)};
    auto request = post("plugin%3A__SKIFF_CHANNEL__%7Cfetch", "null");
    auto response = send_one(request);
    // The request has no Skiff-Channel-Id header. That this is the complaint shows the command
    // itself ran.
    EXPECT_EQ(response.body, "\"missing channel id header\"");
    // The check was not merely overruled; it was not asked.
    EXPECT_TRUE(queries.empty());
}

// ---- Argument frame ---------------------------------------------------------------------

TEST_F(BridgeTest, ArgumentFrame) {
    struct Case {
        std::string body;
        const char* content_type;
        std::string expected; // failure JSON string content, or the success JSON text
        bool ok;
    };
    // Failures name the argument and the command first, then the reason.
    const std::string frame_name = "invalid args `name` for command `args`: ";
    // A body that is not an object, like `["name"]` or 5, counts as having no keys, while raw
    // bytes get a reason of their own. Null is a type error for the required name but means absent
    // for the optional count, giving 0. For count, -1 and 4294967296 are range errors, whereas 1.5
    // is a type error.
    const std::vector<Case> cases = {
        {"{}", "application/json", frame_name + "command args missing required key name", false},
        {"[\"name\"]", "application/json", frame_name + "command args missing required key name",
         false},
        {"5", "application/json", frame_name + "command args missing required key name", false},
        {"raw", "application/octet-stream",
         frame_name +
             "command args expected a value for key name but the IPC call used a bytes payload",
         false},
        {"{\"name\":5}", "application/json", frame_name + "invalid type: number, expected a string",
         false},
        {"{\"name\":null}", "application/json",
         frame_name + "invalid type: null, expected a string", false},
        {"{\"name\":\"a\",\"count\":-1}", "application/json",
         "invalid args `count` for command `args`: invalid value: -1, expected an integer from 0 "
         "to 4294967295",
         false},
        {"{\"name\":\"a\",\"count\":4294967296}", "application/json",
         "invalid args `count` for command `args`: invalid value: 4294967296, expected an integer "
         "from 0 to 4294967295",
         false},
        {"{\"name\":\"a\",\"count\":1.5}", "application/json",
         "invalid args `count` for command `args`: invalid type: number, expected an integer",
         false},
        {"{\"name\":\"a\",\"onEvent\":\"__CHANNEL__:x\"}", "application/json",
         "invalid args `onEvent` for command `args`: invalid channel value `__CHANNEL__:x`, "
         "expected a string in the `__CHANNEL__:ID` format",
         false},
        {"{\"name\":\"a\",\"onEvent\":\"__CHANNEL__:-1\"}", "application/json",
         "invalid args `onEvent` for command `args`: invalid channel value `__CHANNEL__:-1`, "
         "expected a string in the `__CHANNEL__:ID` format",
         false},
        {"{\"name\":\"a\",\"onEvent\":17}", "application/json",
         "invalid args `onEvent` for command `args`: invalid channel value `17`, expected a string "
         "in the `__CHANNEL__:ID` format",
         false},
        {"{\"name\":\"a\",\"count\":null}", "application/json", "{\"count\":0,\"name\":\"a\"}",
         true},
        {"{\"name\":\"a\",\"count\":3,\"onEvent\":\"__CHANNEL__:+4294967295\"}", "application/json",
         "{\"channel\":4294967295,\"count\":3,\"name\":\"a\"}", true},
    };
    for (const auto& c : cases) {
        auto response = send_one(post("plugin%3Aprobe%7Cargs", c.body, c.content_type));
        EXPECT_EQ(header(response, "Skiff-Response"), c.ok ? "ok" : "error") << c.body;
        if (c.ok) {
            EXPECT_EQ(response.body, c.expected) << c.body;
        } else {
            // The table holds the bare message; dump() adds the quotes and escapes of the JSON
            // string that is sent.
            EXPECT_EQ(response.body, json(c.expected).dump()) << c.body;
        }
    }
}

// ---- Message path -----------------------------------------------------------------------

TEST_F(BridgeTest, MessagePathAnswerScripts) {
    struct Case {
        json envelope;
        std::string script;
    };
    // Success calls id 21 and failure id 22, as set by envelope(). A script cannot carry raw
    // bytes, so they become an array of numbers: 00 01 ff gives [0,1,255].
    const std::vector<Case> cases = {
        {envelope("plugin:test|echo", json{{"a", 1}}),
         "window.__SKIFF_INTERNALS__.runCallback(21, {\"a\":1})"},
        {envelope("plugin:probe|bytes"), "window.__SKIFF_INTERNALS__.runCallback(21, [0,1,255])"},
        {envelope("plugin:probe|refuse"),
         "window.__SKIFF_INTERNALS__.runCallback(22, {\"code\":7})"},
        {envelope("plugin:nobody|x"),
         "window.__SKIFF_INTERNALS__.runCallback(22, \"plugin nobody not found\")"},
        {envelope("plugin:probe|args", json::array()),
         "window.__SKIFF_INTERNALS__.runCallback(22, \"invalid args `name` for command `args`: "
         "command args missing required key name\")"},
    };
    for (const auto& c : cases) {
        message(c.envelope.dump());
        auto seen = take_scripts();
        // Stops the test here if there is no script, since the next lines read the first one.
        ASSERT_EQ(seen.size(), 1U) << c.envelope.dump();
        EXPECT_EQ(seen[0].webview, "main");
        EXPECT_EQ(seen[0].script, for_document(workspace_origin, c.script));
    }
    EXPECT_EQ(host.pending(), 0U) << "an immediate command's answer was posted";
}

// Uses the largest and the smallest id, and passes a header through the envelope's options.
TEST_F(BridgeTest, MessagePathHeadersAndIdsReachTheCall) {
    auto value = envelope("plugin:__SKIFF_CHANNEL__|fetch", nullptr);
    value["callback"] = 4294967295U;
    value["error"] = 0;
    // The unknown member `ignored` must not make the envelope unreadable.
    value["options"] = json{{"headers", {{"Skiff-Channel-Id", "+4294967295"}}},
                            {"customProtocolIpcBlocked", true},
                            {"ignored", {1, 2}}};
    message(value.dump());
    auto seen = take_scripts();
    ASSERT_EQ(seen.size(), 1U);
    // `data not found` instead of `missing channel id header` proves that the header reached the
    // command and its id was read. The answer goes to error id 0, so zero is not taken for a
    // missing id.
    EXPECT_EQ(seen[0].script,
              for_document(workspace_origin, "window.__SKIFF_INTERNALS__.runCallback(0, "
                                             "\"data not found\")"));
}

// An envelope that cannot be read has no callback ids to rely on, so the failure is written with
// console.error instead.
TEST_F(BridgeTest, UnreadableEnvelopesGoToTheConsole) {
    struct Case {
        std::string body;
        std::string expected_part;
    };
    // Removes one member from a valid envelope, so only that member can be at fault.
    auto without = [](const char* field) {
        auto value = envelope("plugin:probe|ping");
        value.erase(field);
        return value.dump();
    };
    // Replaces or adds one member; for `options` the value given stands in place of the empty
    // object.
    auto with = [](const char* field, json member) {
        auto value = envelope("plugin:probe|ping");
        value[field] = std::move(member);
        return value.dump();
    };
    // The text has to name the faulty member, or for a header its name and value. A header fails
    // for a space in its name, a line break in its value, or a value that is not a string;
    // 4294967296 is one too large for an id.
    const std::vector<Case> cases = {
        {"{", "line 1, column 2"},
        {"[1]", "expected the envelope object"},
        {without("__SKIFF_INVOKE_KEY__"), "__SKIFF_INVOKE_KEY__"},
        {without("cmd"), "`cmd`"},
        {without("callback"), "`callback`"},
        {without("error"), "`error`"},
        {without("payload"), "`payload`"},
        {with("callback", -1), "`callback`"},
        {with("callback", 4294967296U), "`callback`"},
        {with("error", 1.5), "`error`"},
        {with("cmd", 3), "`cmd`"},
        {with("options", "x"), "`options`"},
        {with("options", json{{"headers", {{"a b", "v"}}}}), "invalid header `a b` `v`"},
        {with("options", json{{"headers", {{"X-Ok", "line\nbreak"}}}}),
         "invalid header `X-Ok` `line\nbreak`"},
        {with("options", json{{"headers", {{"X-Num", 5}}}}), "invalid header `X-Num` `5`"},
        {with("options", json{{"customProtocolIpcBlocked", "yes"}}), "customProtocolIpcBlocked"},
    };
    for (const auto& c : cases) {
        message(c.body);
        auto seen = take_scripts();
        ASSERT_EQ(seen.size(), 1U) << c.body;
        // Reads the string literal back out of the script, so escapes such as the one for a line
        // break are undone before the search.
        const std::string text = console_error_text(seen[0].script);
        EXPECT_NE(text.find(c.expected_part), std::string::npos) << c.body << " -> " << text;
    }
    // None of the envelopes ran ping, though many of them name it.
    EXPECT_EQ(probe->runs, 0);
}

// A message is refused as a whole even if its beginning is a complete valid envelope.
TEST_F(BridgeTest, AMessageIsReadWholeOrNotAtAll) {
    // Names ping with the right key, so if only the part before the NUL were read, the count at
    // the end would be 1.
    const std::string valid = envelope("plugin:probe|ping").dump();
    struct Case {
        const char* name;
        host::ScriptMessage message;
        const char* expected_part;
    };
    // In the second case the flag alone decides: the empty body would also fail to parse, but the
    // expected text shows that the flag is looked at first.
    const std::vector<Case> cases = {
        {"a NUL and garbage after a valid envelope",
         {.webview_label = "main",
          .body = valid + std::string("\0garbage", 8),
          .origin_url = "https://velta.app/app/",
          .document_origin = "https://velta.app"},
         "syntax error"},
        {"a text that is not well-formed UTF-16",
         {.webview_label = "main",
          .body = "",
          .body_well_formed = false,
          .origin_url = "https://velta.app/app/",
          .document_origin = "https://velta.app"},
         "the message is not well-formed UTF-16 text"},
    };
    for (const auto& c : cases) {
        // Goes to the bridge directly, because message() has no parameter for body_well_formed.
        bridge->on_script_message(c.message);
        auto seen = take_scripts();
        ASSERT_EQ(seen.size(), 1U) << c.name;
        const std::string text = console_error_text(seen[0].script);
        EXPECT_NE(text.find(c.expected_part), std::string::npos) << c.name << " -> " << text;
    }
    EXPECT_EQ(probe->runs, 0);
}

TEST_F(BridgeTest, MessagePathScriptsRunOnlyInADocumentOfTheSendersOrigin) {
    // A null body stands for a valid ping envelope; the script is compared only in that case.
    struct Case {
        const char* url;
        const char* document_origin;
        const char* body;
        std::string script;
    };
    const std::string answer = "window.__SKIFF_INTERNALS__.runCallback(21, \"pong\")";
    // The guard keeps scheme and port: an address on port 8443 is guarded by an origin with 8443.
    // Both `null` and an empty origin give a script that does nothing, for answers and for error
    // reports alike.
    const std::vector<Case> cases = {
        {"skiff://localhost/index.html", "skiff://localhost", nullptr,
         for_document("skiff://localhost", answer)},
        {"https://velta.app:8443/app/", "https://velta.app:8443", nullptr,
         for_document("https://velta.app:8443", answer)},
        // An opaque origin is every opaque document's: nothing for one runs anywhere.
        {"https://velta.app/app/", "null", nullptr, "if (false) { " + answer + " }"},
        {"https://velta.app/app/", "", nullptr, "if (false) { " + answer + " }"},
        {"https://velta.app/app/", "null", "{", ""},
    };
    for (const auto& c : cases) {
        message(c.body != nullptr ? std::string(c.body) : envelope("plugin:probe|ping").dump(),
                "main", c.url, c.document_origin);
        auto seen = take_scripts();
        // Even a script that can do nothing is still handed to the web view, so one is expected
        // for each case.
        ASSERT_EQ(seen.size(), 1U) << c.url;
        if (c.body == nullptr) {
            EXPECT_EQ(seen[0].script, c.script) << c.document_origin;
        } else {
            // Only the opening is compared, as the reader's wording is tested elsewhere.
            EXPECT_TRUE(seen[0].script.starts_with("if (false) { console.error(\""))
                << seen[0].script;
        }
    }
}

TEST_F(BridgeTest, MessagesThatAreDropped) {
    message(std::nullopt); // not a string
    // `gone` is not in live_webviews, so there is nowhere to run an answer.
    message(envelope("plugin:probe|ping").dump(), "gone");
    // An address that is not a URL leaves the grant check without an origin, so the message is
    // dropped although key and command are right.
    message(envelope("plugin:probe|ping").dump(), "main", "not a url");
    message("{", "gone"); // the web view is looked for before the envelope is read
    // Dropped means no console text either, unlike an unreadable envelope from a live web view.
    EXPECT_TRUE(take_scripts().empty());
    EXPECT_EQ(probe->runs, 0);
}

// ---- The 10240-byte rule ----------------------------------------------------------------

// A JSON object whose compact text is exactly `size` bytes and holds a backslash and an
// apostrophe.
std::string object_text(std::size_t size) {
    // The head is 9 characters and the end 2, so size 10240 gets 10229 letters. Sizes below 11
    // would wrap the unsigned subtraction.
    const std::string head = "{\"k\":\"\\\\'";
    std::string text = head + std::string(size - head.size() - 2, 'a') + "\"}";
    return text;
}

TEST_F(BridgeTest, LargeJsonAnswersUseJsonParse) {
    const std::string prefix = "window.__SKIFF_INTERNALS__.runCallback(21, ";
    // The two sides of the limit: 10240 bytes are still written directly, 10241 go through
    // JSON.parse.
    for (std::size_t size : {std::size_t{10240}, std::size_t{10241}}) {
        const std::string text = object_text(size);
        // The bridge writes the value anew, so the size is exact only if parsing and writing gives
        // the same text back.
        ASSERT_EQ(json::parse(text).dump(), text);
        message(envelope("plugin:test|echo", json::parse(text)).dump());
        auto seen = take_scripts();
        ASSERT_EQ(seen.size(), 1U);
        if (size == 10240) {
            EXPECT_EQ(seen[0].script, for_document(workspace_origin, prefix + text + ")"));
        } else {
            std::string escaped;
            for (char c : text) {
                // In a single-quoted literal these two need a backslash. The text has two
                // backslashes and one apostrophe, so 10241 characters become 10244.
                if (c == '\\' || c == '\'') {
                    escaped.push_back('\\');
                }
                escaped.push_back(c);
            }
            EXPECT_EQ(seen[0].script,
                      for_document(workspace_origin, prefix + "JSON.parse('" + escaped + "'))"));
        }
    }
    // Long, but a string: written as it is.
    const std::string long_string = std::string(20000, 'q');
    // With its quotes the text is 20002 bytes, above the limit, yet it stays a plain literal: size
    // alone does not choose JSON.parse.
    message(envelope("plugin:test|echo", long_string).dump());
    auto seen = take_scripts();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].script, for_document(workspace_origin, prefix + "\"" + long_string + "\")"));
}

// Tests the same rule on the function itself, with an array in place of an object.
TEST(JsonExpression, ShapesAndEscapes) {
    EXPECT_EQ(json_expression("[1]"), "[1]");
    // 10240 apostrophes and 4 other characters make 10244, which is above the limit.
    const std::string array = "[\"" + std::string(10240, '\'') + "\"]";
    const std::string expr = json_expression(array);
    EXPECT_TRUE(expr.starts_with("JSON.parse('[\"\\'\\'"));
    EXPECT_TRUE(expr.ends_with("\\'\"]')"));
    // Each apostrophe gains a backslash, and the wrapper adds 14: 12 for `JSON.parse('` and 2 for
    // `')`. That makes 10244 + 10240 + 14 = 20498.
    EXPECT_EQ(expr.size(), array.size() + 10240 + 14);
}

// ---- Threads ----------------------------------------------------------------------------

TEST_F(BridgeTest, ImmediateCommandsAnswerInsideTheHandler) {
    // send() reads the recorded answers as soon as the handler returns and does not wait for the
    // pool, so an answer here was given inside the handler.
    auto responses = send(post("plugin%3Atest%7Cecho", "[1]"));
    ASSERT_EQ(responses.size(), 1U) << "not answered before the handler returned";
    EXPECT_EQ(host.pending(), 0U);
}

TEST_F(BridgeTest, TaskCommandsAnswerFromThePool) {
    // Made here instead of through send(), which would read the answers before the pool has given
    // any.
    auto responder = std::make_shared<RecordingResponder>();
    bridge->handle_scheme_request(post("plugin%3Atest%7Cecho_task", "{\"t\":1}"), responder);
    // Without this wait the answer might not be there yet.
    pool.wait_idle();
    auto responses = responder->responses();
    ASSERT_EQ(responses.size(), 1U);
    EXPECT_EQ(responses[0].body, "{\"t\":1}");

    // Message path: the answer script is posted to the loop, then evaluated there.
    message(envelope("plugin:test|echo_task", json{{"t", 2}}).dump());
    pool.wait_idle();
    // The pool is done but nothing was evaluated: scripts have to run on the main thread, so the
    // answer waits in the host's queue.
    EXPECT_TRUE(take_scripts().empty());
    EXPECT_EQ(host.pending(), 1U);
    // The test's thread acts as the loop and evaluates the script now.
    host.run_posted();
    auto seen = take_scripts();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(
        seen[0].script,
        for_document(workspace_origin, "window.__SKIFF_INTERNALS__.runCallback(21, {\"t\":2})"));

    // A task that throws still gets its one answer.
    auto thrown = std::make_shared<RecordingResponder>();
    bridge->handle_scheme_request(post("plugin%3Aprobe%7Cthrows"), thrown);
    pool.wait_idle();
    ASSERT_EQ(thrown->responses().size(), 1U);
    // The exception's text becomes the failure, written as a JSON string; an exception lost on the
    // pool would leave the caller waiting.
    EXPECT_EQ(thrown->responses()[0].body, "\"boom\"");
}

TEST_F(BridgeTest, EchoTaskDelayArgument) {
    struct Case {
        std::string body;
        // Compared as a beginning, so an entry may stop after the part that names argument and
        // command.
        std::string answer;
    };
    // A null delay counts as none, and an array has no named arguments, so both are echoed. 10001
    // is one above the accepted maximum.
    const std::vector<Case> cases = {
        // The delay is part of the body, which comes back whole.
        {R"({"delay_ms":1,"a":2})", R"({"a":2,"delay_ms":1})"},
        {R"({"delay_ms":null})", R"({"delay_ms":null})"},
        {R"([5])", R"([5])"},
        {R"({"delay_ms":"soon"})", "\"invalid args `delay_ms` for command `echo_task`: "},
        {R"({"delay_ms":-1})", "\"invalid args `delay_ms` for command `echo_task`: "},
        {R"({"delay_ms":10001})",
         "\"invalid args `delay_ms` for command `echo_task`: at most 10000 milliseconds\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto responder = std::make_shared<RecordingResponder>();
        bridge->handle_scheme_request(post("plugin%3Atest%7Cecho_task", c.body), responder);
        // Waits for the delay too, since the delayed echo is a pool task.
        pool.wait_idle();
        auto responses = responder->responses();
        ASSERT_EQ(responses.size(), 1U);
        EXPECT_TRUE(responses[0].body.starts_with(c.answer)) << responses[0].body;
    }
    // Raw bytes have no arguments and are echoed at once.
    auto raw = std::make_shared<RecordingResponder>();
    bridge->handle_scheme_request(
        post("plugin%3Atest%7Cecho_task", "delay_ms", "application/octet-stream"), raw);
    pool.wait_idle();
    ASSERT_EQ(raw->responses().size(), 1U);
    // The bytes spell the argument's name but are returned untouched: a raw body is not searched
    // for arguments.
    EXPECT_EQ(raw->responses()[0].body, "delay_ms");
}

// The calls overlap on the pool. Each body is its own number, so an answer sent to the wrong
// responder shows up as well as a lost or doubled one.
TEST_F(BridgeTest, ManyConcurrentTaskCallsEachAnsweredOnce) {
    std::vector<std::shared_ptr<RecordingResponder>> responders;
    for (int i = 0; i < 200; ++i) {
        responders.push_back(std::make_shared<RecordingResponder>());
        bridge->handle_scheme_request(
            post("plugin%3Atest%7Cecho_task", "[" + std::to_string(i) + "]"), responders.back());
    }
    // All calls are queued before this wait, so they compete for the same threads.
    pool.wait_idle();
    for (int i = 0; i < 200; ++i) {
        auto responses = responders[static_cast<std::size_t>(i)]->responses();
        ASSERT_EQ(responses.size(), 1U);
        EXPECT_EQ(responses[0].body, "[" + std::to_string(i) + "]");
    }
}

// ---- Malformed input --------------------------------------------------------------------

TEST_F(BridgeTest, HostileInputIsAnsweredOrDropped) {
    // Deep nesting on both paths: refused by the reader, whatever the depth.
    for (std::size_t depth : {std::size_t{129}, std::size_t{100000}}) {
        // The closing brackets match, so depth is the only thing wrong with the text; 129 is the
        // smallest depth refused.
        const std::string deep = std::string(depth, '[') + std::string(depth, ']');
        auto response = send_one(post("plugin%3Atest%7Cecho", deep));
        EXPECT_EQ(response.status, 500);
        EXPECT_NE(response.body.find("nested deeper than 128"), std::string::npos);
        message("{\"cmd\":\"x\",\"payload\":" + deep + "}");
        auto seen = take_scripts();
        ASSERT_EQ(seen.size(), 1U);
        // Only the form is checked: a report to the console, whatever its text.
        EXPECT_NE(console_error_text(seen[0].script), "<not a console error>")
            << seen[0].script.substr(0, 80);
    }
    // Exactly 128 levels are accepted and come back unchanged, which fixes the limit from the
    // other side.
    const std::string at_limit = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(send_one(post("plugin%3Atest%7Cecho", at_limit)).body, at_limit);

    // Truncated and unterminated texts.
    EXPECT_EQ(send_one(post("plugin%3Atest%7Cecho", std::string(5000, '['))).status, 500);
    EXPECT_EQ(send_one(post("plugin%3Atest%7Cecho", "\"abc")).status, 500);

    // A 1 MiB header and a 10 MiB body.
    auto huge_header = post("plugin%3Atest%7Cecho", "{}");
    // An unknown header of 1048576 bytes must neither be refused nor disturb the answer.
    huge_header.headers.emplace_back("X-Big", std::string(1 << 20, 'h'));
    EXPECT_EQ(send_one(huge_header).status, 200);
    std::string big(10u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // 7 has no common factor with 256, so the pattern runs through all 256 byte values, NUL
        // and high bytes included.
        big[i] = static_cast<char>(i * 7);
    }
    auto big_response = send_one(post("plugin%3Atest%7Cecho", big, "application/octet-stream"));
    EXPECT_EQ(big_response.status, 200);
    // Compares all 10485760 bytes, so a cut or converted body would fail.
    EXPECT_EQ(big_response.body, big);
    auto big_json =
        send_one(post("plugin%3Atest%7Cecho", "\"" + std::string(10u << 20, 'j') + "\""));
    EXPECT_EQ(big_json.status, 200);

    // Invalid UTF-8 in a message-path envelope.
    message("{\"cmd\":\"\xff\"}");
    auto seen = take_scripts();
    // The text is broken twice, by the byte and by the missing members; it still has to end in
    // exactly one console report.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_NE(console_error_text(seen[0].script), "<not a console error>") << seen[0].script;
}

// ---- Pure helpers -----------------------------------------------------------------------

TEST(ProtocolHelpers, OriginGuardNamesTheOriginAsAStringLiteralOrNothing) {
    // Quotes, backslashes and line breaks are escaped, so an origin cannot end the literal early
    // and add code of its own. `null` and the empty origin are not compared at all but become a
    // condition that is false.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://velta.app", R"(if (location.origin === "https://velta.app") {)"},
        {"skiff://localhost", R"(if (location.origin === "skiff://localhost") {)"},
        {"http://127.0.0.1:8080", R"(if (location.origin === "http://127.0.0.1:8080") {)"},
        // Whatever an origin holds stays inside the literal.
        {R"(https://a"b\c)", R"(if (location.origin === "https://a\"b\\c") {)"},
        {"https://a\nb", R"(if (location.origin === "https://a\nb") {)"},
        {"null", "if (false) {"},
        {"", "if (false) {"},
    };
    for (const auto& [origin, opening] : cases) {
        EXPECT_EQ(origin_guard_opening(origin), opening) << origin;
    }
    // A success takes the first id, 5, and leaves the error id 6 unused.
    EXPECT_EQ(answer_script("https://velta.app", BridgeAnswer::json_text("[1]"), 5, 6),
              for_document("https://velta.app", "window.__SKIFF_INTERNALS__.runCallback(5, [1])"));
}

TEST(ProtocolHelpers, U32Decimal) {
    // Leading zeros do not count towards the limit: twenty digits ending in 1 are just 1. Only
    // ASCII digits after at most one plus sign are read, so a trailing space, an exponent and
    // bytes outside ASCII all give nothing.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"0", 0U},
        {"+0", 0U},
        {"4294967295", 4294967295U},
        {"+4294967295", 4294967295U},
        {"00000000000000000001", 1U},
        {"4294967296", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_u32_decimal(text), expected) << text;
    }
}

// The prefix has to be exactly `plugin:`, and the rest is divided at bars.
TEST(ProtocolHelpers, SplitCommand) {
    struct Case {
        const char* name;
        bool family_command;
        const char* family;
        const char* command;
    };
    // `plugin:a|b|c` gives family a and command b, and c is dropped. A missing part is empty, not
    // an error. For a name outside the families both parts are empty, so a caller has to use the
    // full name.
    for (const auto& c : std::vector<Case>{
             {"plugin:window|inner_size", true, "window", "inner_size"},
             {"plugin:a|b|c", true, "a", "b"},
             {"plugin:a", true, "a", ""},
             {"plugin:|x", true, "", "x"},
             {"plugin:", true, "", ""},
             {"plugin", false, "", ""},
             {"plugins:a|b", false, "", ""},
         }) {
        auto split = split_command(c.name);
        EXPECT_EQ(split.family_command, c.family_command) << c.name;
        EXPECT_EQ(split.family, c.family) << c.name;
        EXPECT_EQ(split.command, c.command) << c.name;
    }
}

// Scheme and host play no part; only the path names the command.
TEST(ProtocolHelpers, CommandFromUri) {
    EXPECT_EQ(command_from_uri("ipc://localhost/plugin%3Aevent%7Clisten"), "plugin:event|listen");
    // The query and fragment are removed and %20 becomes a space.
    EXPECT_EQ(command_from_uri("ipc://other.host/a%20b?x=1#f"), "a b");
    // A UTF-8 sequence that is cut short gives one U+FFFD, not one for each byte.
    EXPECT_EQ(command_from_uri("ipc://localhost/%E2%82"), "\xef\xbf\xbd");
    EXPECT_EQ(command_from_uri("ipc://localhost"), "");
    // Only the first slash is taken off, so a second one belongs to the name.
    EXPECT_EQ(command_from_uri("ipc://localhost//x"), "/x");
}

TEST(ProtocolHelpers, InvokeKeyComparison) {
    // Only equal, non-empty texts match.
    EXPECT_TRUE(invoke_key_matches("abcde", "abcde"));
    EXPECT_FALSE(invoke_key_matches("abcde", "abcdf"));
    EXPECT_FALSE(invoke_key_matches("abcde", "abcd"));
    // Guards against a comparison that starts the shorter text over from its beginning.
    EXPECT_FALSE(invoke_key_matches("abcde", "abcdeabcde")); // repeats of the key
    EXPECT_FALSE(invoke_key_matches("abcde", ""));
    // Two empty keys are equal but still refused, so a bridge without a key does not accept calls
    // without one.
    EXPECT_FALSE(invoke_key_matches("", ""));
}

} // namespace
} // namespace velta::bridge::testing
