// Channels: inline and fetched messages, the end message, the fetch command.

#include "bridge_fixture.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velta::bridge::testing {
namespace {

using nlohmann::json;

// The helpers drive a channel from the page's side: a command request goes in, scripts come out,
// and parked bodies are fetched by a second request. Channel id 77 is written both into the
// request in `stream` and into the tail that `fetch_id` expects, so the two must change together.
// The store behind `channel_data()` can still hold entries from earlier tests, which is why tests
// compare its size with a count taken beforehand, not with a fixed number.
class ChannelTest : public ::testing::Test, public BridgeFixture {
protected:
    // Runs `test|stream` on channel 77 and returns the scripts it sent, in order.
    std::vector<std::string> stream(std::uint32_t count, std::uint32_t size, bool raw) {
        // The path is percent-encoded: `plugin%3Atest%7Cstream` stands for `plugin:test|stream`.
        send(
            post("plugin%3Atest%7Cstream",
                 json{{"channel", "__CHANNEL__:77"}, {"count", count}, {"size", size}, {"raw", raw}}
                     .dump()));
        // The command runs on the pool, so its response and its scripts are complete only once the
        // pool is idle.
        pool.wait_idle();
        EXPECT_EQ(last_responder->responses().size(), 1U);
        // This has to come before `run_posted`: afterwards, scripts run directly from a worker
        // could not be told from posted ones.
        EXPECT_TRUE(take_scripts().empty()) << "scripts from a worker must be posted";
        host.run_posted();
        std::vector<std::string> out;
        for (auto& script : take_scripts()) {
            EXPECT_EQ(script.webview, "main");
            out.push_back(std::move(script.script));
        }
        return out;
    }

    // The data id of a fetch script, or nullopt when the script is not one.
    static std::optional<std::uint32_t> fetch_id(const std::string& script, std::uint32_t index) {
        // Head and tail are the entire script apart from the id, so a match also proves the origin
        // guard, callback id 77 and the message index. A wrong index gives nullopt just as an
        // inline message does.
        const std::string head = "if (location.origin === \"https://velta.app\") { "
                                 "window.__SKIFF_INTERNALS__.invoke('plugin:__SKIFF_CHANNEL__|"
                                 "fetch', null, { headers: { 'Skiff-Channel-Id': '";
        const std::string tail = "' } }).then((response) => "
                                 "window.__SKIFF_INTERNALS__.runCallback(77, { message: response, "
                                 "index: " +
                                 std::to_string(index) + " })).catch(console.error) }";
        if (!script.starts_with(head) || !script.ends_with(tail)) {
            return std::nullopt;
        }
        return parse_u32_decimal(
            script.substr(head.size(), script.size() - head.size() - tail.size()));
    }

    // A fetch from a document of `origin` in the web view `webview`.
    host::SchemeResponse fetch(std::string id, std::string origin = workspace_origin,
                               std::string webview = "main") {
        // The body is a bare `null` because the data id travels in the `Skiff-Channel-Id` header.
        auto request = post("plugin%3A__SKIFF_CHANNEL__%7Cfetch", "null");
        set_header(request, "Skiff-Channel-Id", std::move(id));
        set_header(request, "Origin", std::move(origin));
        // The label is a field of the request, not a header, so a test can vary it separately from
        // the origin.
        request.webview_label = std::move(webview);
        return send_one(request);
    }

    // Runs `test|stream` with one fetched message and returns its data id.
    std::uint32_t park_one() {
        // 9000 is over the 8192-byte limit for inline JSON, so script 0 is a fetch script and
        // script 1 is the end message.
        auto scripts = stream(1, 9000, false);
        auto id = scripts.empty() ? std::nullopt : fetch_id(scripts[0], 0);
        // ASSERT macros work only in functions returning void, so a failure is recorded here and
        // the caller gets id 0.
        EXPECT_TRUE(id) << (scripts.empty() ? "no script" : scripts[0].substr(0, 200));
        return id.value_or(0);
    }

    // The result of `find` is dereferenced unchecked, so the channel family must already be
    // registered.
    static CommandFamily& channel_family(FamilyRegistry& registry) {
        return *registry.find(channel_family_name);
    }
};

TEST_F(ChannelTest, JsonMessagesInlineBelow8192Bytes) {
    auto scripts = stream(1, 8191, false);
    ASSERT_EQ(scripts.size(), 2U);
    // The size counts the JSON text with its two quotes: 8189 letters + 2 = 8191 bytes, the
    // largest message still sent inline.
    const std::string message = "\"" + std::string(8189, 'x') + "\"";
    EXPECT_EQ(scripts[0],
              for_document(workspace_origin, "window.__SKIFF_INTERNALS__.runCallback(77, { "
                                             "message: " +
                                                 message + ", index: 0 })"));
    // The end message takes the next free index, here 1 after the single message at 0.
    EXPECT_EQ(scripts[1],
              for_document(workspace_origin,
                           "window.__SKIFF_INTERNALS__.runCallback(77, { end: true, index: 1 })"));
}

TEST_F(ChannelTest, JsonMessageOf8192BytesIsFetchedOnce) {
    // One byte more than the inline maximum: 8190 letters + 2 quotes = 8192, which is parked in
    // the store and replaced by a fetch script.
    auto scripts = stream(1, 8192, false);
    ASSERT_EQ(scripts.size(), 2U);
    auto id = fetch_id(scripts[0], 0);
    ASSERT_TRUE(id) << scripts[0].substr(0, 200);
    auto first = fetch(std::to_string(*id));
    EXPECT_EQ(header(first, "Skiff-Response"), "ok");
    EXPECT_EQ(header(first, "Content-Type"), "application/json");
    EXPECT_EQ(first.body, "\"" + std::string(8190, 'x') + "\"");
    // The first fetch removed the entry, so the same id now gets an error reply.
    auto second = fetch(std::to_string(*id));
    EXPECT_EQ(header(second, "Skiff-Response"), "error");
    EXPECT_EQ(second.body, "\"data not found\"");
}

TEST_F(ChannelTest, RawMessagesInlineBelow1024Bytes) {
    auto scripts = stream(1, 1023, true);
    ASSERT_EQ(scripts.size(), 2U);
    // The expected bytes count up and wrap at 256, so byte 255 is 0xFF, byte 256 is 0 again and
    // the last one, byte 1022, is 254. Zero and high bytes are therefore both covered.
    std::string bytes(1023, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i & 0xFF);
    }
    EXPECT_EQ(scripts[0],
              for_document(workspace_origin,
                           "window.__SKIFF_INTERNALS__.runCallback(77, { message: new Uint8Array(" +
                               byte_array_text(bytes) + ").buffer, index: 0 })"));

    // Raw messages have a lower limit than JSON: 1024 bytes are already fetched, where JSON text
    // goes inline up to 8191.
    auto large = stream(1, 1024, true);
    ASSERT_EQ(large.size(), 2U);
    auto id = fetch_id(large[0], 0);
    ASSERT_TRUE(id) << large[0].substr(0, 200);
    // A leading plus sign is accepted in the id header.
    auto fetched = fetch("+" + std::to_string(*id));
    EXPECT_EQ(header(fetched, "Content-Type"), "application/octet-stream");
    // Extends the 1023 expected bytes to 1024; the new last byte is 1023 & 0xFF = 255.
    bytes.push_back(static_cast<char>(1023 & 0xFF));
    EXPECT_EQ(fetched.body, bytes);
}

TEST_F(ChannelTest, IndicesAreConsecutiveAndTheEndCarriesTheCount) {
    auto scripts = stream(3, 9000, false);
    ASSERT_EQ(scripts.size(), 4U);
    std::set<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The index is part of the text `fetch_id` compares, so this also checks that message i
        // carries index i.
        auto id = fetch_id(scripts[i], i);
        ASSERT_TRUE(id) << i;
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 3U) << "each message gets its own data id";
    EXPECT_EQ(scripts[3],
              for_document(workspace_origin,
                           "window.__SKIFF_INTERNALS__.runCallback(77, { end: true, index: 3 })"));

    // With no messages the end is still sent, at index 0, so the page learns that the stream is
    // over.
    auto none = stream(0, 10, false);
    ASSERT_EQ(none.size(), 1U);
    EXPECT_EQ(none[0],
              for_document(workspace_origin,
                           "window.__SKIFF_INTERNALS__.runCallback(77, { end: true, index: 0 })"));
}

TEST_F(ChannelTest, ParkedDataIsFetchedOnlyByTheWebViewAndOriginThatMadeTheChannel) {
    live_webviews.insert("second");
    const auto id = std::to_string(park_one());
    const auto parked = channel_data().size();
    // Each case differs from the channel's owner in one respect: the first four in the origin's
    // host, subdomain, scheme or port, the last in the web view alone.
    struct Stranger {
        const char* origin;
        const char* webview;
    };
    for (const Stranger& stranger :
         {Stranger{"https://evil.test", "main"}, Stranger{"https://www.velta.app", "main"},
          Stranger{"http://velta.app", "main"}, Stranger{"https://velta.app:8443", "main"},
          Stranger{"https://velta.app", "second"}}) {
        auto response = fetch(id, stranger.origin, stranger.webview);
        EXPECT_EQ(header(response, "Skiff-Response"), "error") << stranger.origin;
        // The reply is the same as for an id already used, so it does not reveal that the entry
        // exists.
        EXPECT_EQ(response.body, "\"data not found\"")
            << stranger.origin << " " << stranger.webview;
    }
    EXPECT_EQ(channel_data().size(), parked) << "a stranger's fetch took the entry";
    // The refused fetches must have left the entry in place: the owner still gets all 9000 bytes,
    // 8998 letters and two quotes.
    auto owner = fetch(id);
    EXPECT_EQ(header(owner, "Skiff-Response"), "ok");
    EXPECT_EQ(owner.body, "\"" + std::string(8998, 'x') + "\"");
    EXPECT_EQ(channel_data().size(), parked - 1);
}

TEST_F(ChannelTest, ACommittedNavigationDropsWhatWasParkedForTheWebView) {
    live_webviews.insert("second");
    CommandFamily& family = channel_family(families);
    // A fresh document: what earlier tests left for "main" goes.
    family.on_page_load("main", host::PageLoadKind::started, "https://velta.app/app/");
    const auto id = std::to_string(park_one());
    const auto other_id = std::to_string(park_one());
    // Taken after both messages are parked, so the later `parked - 2` means that one navigation
    // removes both.
    const auto parked = channel_data().size();

    // Neither a finished load nor another web view's navigation lets go of it.
    family.on_page_load("main", host::PageLoadKind::finished, "https://velta.app/app/");
    family.on_page_load("second", host::PageLoadKind::started, "https://velta.app/app/");
    EXPECT_EQ(channel_data().size(), parked);
    // The only event of the three that has the right web view and the right kind: `started` for
    // "main".
    family.on_page_load("main", host::PageLoadKind::started, "https://velta.app/app/");
    EXPECT_EQ(channel_data().size(), parked - 2);
    EXPECT_EQ(fetch(id).body, "\"data not found\"");
    EXPECT_EQ(fetch(other_id).body, "\"data not found\"");
}

TEST(ChannelUnit, BodiesForADocumentThatIsGoneAreNotKept) {
    // A store of its own, so sizes can be checked as absolute numbers here.
    ChannelDataStore store;
    // The channel is made after this commit and so belongs to the document it began; the next
    // commit for "main" makes the channel stale.
    store.navigation_committed("main");
    // Must be declared before the channels: their callbacks refer to it, and a channel that is
    // still open sends its end message when it is destroyed at the end of the test.
    std::vector<std::string> seen;
    Channel channel(
        3, [&](std::string script) { seen.push_back(std::move(script)); }, "main",
        "https://velta.app", store);
    channel.send_json_text("\"" + std::string(9000, 'a') + "\"");
    ASSERT_EQ(store.size(), 1U);
    ASSERT_EQ(seen.size(), 1U);

    // The page navigates while the channel still streams: later bodies are dropped, with no
    // fetch script, and small messages still go (the origin guard decides where they run).
    store.navigation_committed("main");
    // The commit itself empties the store; no fetch or later send is needed.
    EXPECT_EQ(store.size(), 0U);
    channel.send_json_text("\"" + std::string(9000, 'b') + "\"");
    channel.send_json_text("2");
    EXPECT_EQ(store.size(), 0U);
    ASSERT_EQ(seen.size(), 2U);
    // The dropped body used up index 1 although no script went out for it, so the small message is
    // index 2. `seen` holds only the first fetch script and this one.
    EXPECT_EQ(seen[1], for_document("https://velta.app",
                                    "window.__SKIFF_INTERNALS__.runCallback(3, { message: 2, "
                                    "index: 2 })"));

    // A channel made in the new document parks again.
    Channel next(
        4, [&](std::string script) { seen.push_back(std::move(script)); }, "main",
        "https://velta.app", store);
    next.send_json_text("\"" + std::string(9000, 'c') + "\"");
    // The one entry is the new body; the two bodies of the old channel are gone.
    EXPECT_EQ(store.size(), 1U);
}

TEST_F(ChannelTest, FetchNeedsAReadableId) {
    // The id must be an unsigned 32-bit decimal with nothing after it. 4294967296 is 2^32, one
    // above the largest value, and the last case ends in a control byte.
    for (const std::string bad : {"", "-1", "4294967296", "abc", "1\x01"}) {
        auto response = fetch(bad);
        EXPECT_EQ(response.body, "\"missing channel id header\"") << bad;
    }
    // A request without the header gets the same error as one with an unreadable value.
    auto absent = send_one(post("plugin%3A__SKIFF_CHANNEL__%7Cfetch", "null"));
    EXPECT_EQ(absent.body, "\"missing channel id header\"");
}

TEST_F(ChannelTest, StreamArgumentsUseTheFrame) {
    // A bare `77` lacks the `__CHANNEL__:` prefix, so the command fails while its arguments are
    // read and nothing is streamed.
    send(post("plugin%3Atest%7Cstream", json{{"channel", "77"}, {"count", 1}, {"size", 4}}.dump()));
    pool.wait_idle();
    auto responses = last_responder->responses();
    ASSERT_EQ(responses.size(), 1U);
    // The error is sent as a JSON string, so `dump` is needed to add the surrounding quotes.
    EXPECT_EQ(responses[0].body,
              json("invalid args `channel` for command `stream`: invalid channel value `77`, "
                   "expected a string in the `__CHANNEL__:ID` format")
                  .dump());
}

TEST(ChannelUnit, SendsFromManyThreadsGetDistinctIndices) {
    std::mutex mutex;
    std::vector<std::string> seen;
    {
        // The channel lives in an inner block because its destructor sends the end message, which
        // must be in `seen` before the checks below.
        Channel channel(
            5,
            [&](std::string script) {
                // The callback runs on whichever thread is sending, so the vector needs a lock of
                // its own.
                std::lock_guard lock(mutex);
                seen.push_back(std::move(script));
            },
            "main", "https://velta.app");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    channel.send_json(i);
                }
            });
        }
        // All senders must be finished before the block ends, since they use the channel by
        // reference.
        for (auto& thread : threads) {
            thread.join();
        }
    }
    // 4 threads with 50 messages each make 200 scripts, plus the end message.
    ASSERT_EQ(seen.size(), 201U);
    std::set<std::string> indices;
    // Leaves out the last script, the end message. Writing `i + 1 < size` avoids the wrap-around
    // that `size - 1` would have on an empty vector.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        const auto at = seen[i].find("index: ");
        ASSERT_NE(at, std::string::npos);
        // The text runs from the index to the end of the script; what follows the number is the
        // same in each message, so distinct strings mean distinct indices.
        indices.insert(seen[i].substr(at));
    }
    EXPECT_EQ(indices.size(), 200U);
    EXPECT_EQ(seen.back(),
              for_document("https://velta.app",
                           "window.__SKIFF_INTERNALS__.runCallback(5, { end: true, index: 200 })"));
}

TEST(ChannelUnit, CloseEndsOnceAndLaterSendsAreIgnored) {
    std::vector<std::string> seen;
    {
        Channel channel(
            9, [&](std::string script) { seen.push_back(std::move(script)); }, "main",
            "https://velta.app");
        channel.send_json_text("1");
        // Sends the end at index 1. The destructor then adds no second one, so `seen` stays at two
        // scripts.
        channel.close();
        channel.send_json_text("2");
    }
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1],
              for_document("https://velta.app",
                           "window.__SKIFF_INTERNALS__.runCallback(9, { end: true, index: 1 })"));
}

TEST(ChannelUnit, ChannelValues) {
    // The prefix is matched with its case, and the rest must be a whole unsigned 32-bit decimal: a
    // plus sign is allowed, while no digits, a trailing space or 2^32 gives nullopt.
    EXPECT_EQ(parse_channel_value("__CHANNEL__:12"), 12U);
    EXPECT_EQ(parse_channel_value("__CHANNEL__:+12"), 12U);
    EXPECT_EQ(parse_channel_value("__CHANNEL__:"), std::nullopt);
    EXPECT_EQ(parse_channel_value("__channel__:12"), std::nullopt);
    EXPECT_EQ(parse_channel_value("__CHANNEL__:12 "), std::nullopt);
    EXPECT_EQ(parse_channel_value("__CHANNEL__:4294967296"), std::nullopt);
}

} // namespace
} // namespace velta::bridge::testing
