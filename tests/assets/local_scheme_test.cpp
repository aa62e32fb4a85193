/*
 * Checks how a request address on the local scheme becomes a status, a content type and a body.
 * The address is split and decoded, its path is resolved to a stored page or to the fallback page,
 * and the type is then chosen from the content and the extension. Most cases call the serving
 * function directly with tables whose pages can be told apart. The last tests go through the
 * handler, which does the work on a task pool and answers through a responder, so the pool must be
 * idle before the answers are read.
 */
#include "assets/local_pages.hpp"
#include "assets/local_scheme.hpp"
#include "config/build_values.hpp"
#include "host/webview.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using velta::assets::LocalPageTable;
using velta::assets::make_local_pages;
using velta::assets::make_local_scheme_handler;
using velta::assets::PageEntry;
using velta::assets::serve_local_request;
using velta::assets::testing::brotli;
using velta::assets::testing::expected_page;
using velta::host::find_header;
using velta::host::SchemeResponse;
namespace build = velta::config::build;

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// The body is an owned string because some expectations are put together at run time and one
// contains zero bytes.
struct Expect {
    std::string_view uri;
    int status;
    std::string_view type;
    std::string body;
};

// Checks one answer completely: the status, exactly the two headers the scheme sends (so no
// content-security-policy or anything else slips in), and the body.
void check(const SchemeResponse& response, const Expect& want, std::string_view origin) {
    // Adds the address to each failure message, as the checks below are shared by all cases in a
    // loop.
    SCOPED_TRACE(std::string(want.uri));
    EXPECT_EQ(response.status, want.status);
    EXPECT_EQ(find_header(response.headers, "content-type"), want.type);
    EXPECT_EQ(find_header(response.headers, "access-control-allow-origin"), origin);
    EXPECT_EQ(find_header(response.headers, "content-security-policy"), std::nullopt);
    EXPECT_EQ(response.headers.size(), 2U);
    EXPECT_EQ(response.body, want.body);
}

// Compresses the text, as a table stores its pages compressed. Broken pages are written out as a
// PageEntry instead, so that their bytes stay invalid.
PageEntry entry(std::string key, std::string_view text) {
    return PageEntry{
        .key = std::move(key), .brotli = brotli(text), .script_hashes = {}, .style_hashes = {}};
}

TEST(LocalScheme, EveryRequestOnTheCompiledInTableAnswersThePage) {
    const auto pages = make_local_pages();
    const std::string origin = velta::host::webview_origin(build::workspace_url);
    // "null" is the text of an opaque origin; with a real one, the header check proves that the
    // build's own origin was passed on.
    ASSERT_NE(origin, "null");
    const std::string page = expected_page(build::workspace_url);
    // Only the index page is named here, directly or as index%2Ehtml, which decodes to the same
    // key. The other paths match no stored page and fall back to it, so unknown routes, other
    // hosts and undecodable paths all answer 200.
    const Expect cases[] = {
        {"skiff://localhost/", 200, "text/html", page},
        {"skiff://localhost", 200, "text/html", page},
        {"skiff://other/x", 200, "text/html", page},
        // A missing style sheet: the page's content is sniffed as HTML before ".css" is looked at.
        {"skiff://localhost/styles.css?x#y", 200, "text/html", page},
        {"skiff://localhost/index%2Ehtml", 200, "text/html", page},
        {"skiff://localhost/index.html", 200, "text/html", page},
        {"skiff://localhost/%C3%28%FF/", 200, "text/html", page},
        {"skiff://localhost/#/route?q", 200, "text/html", page},
        {"skiff://localhost/deep/route/", 200, "text/html", page},
        // SVG is never sniffed, so the page goes out under the extension's type.
        {"skiff://localhost/a.svg", 200, "image/svg+xml", page},
    };
    for (const auto& c : cases) {
        check(serve_local_request(*pages, c.uri, origin), c, origin);
    }
}

// Every page holds different bytes, so the answer shows which key won and how its type was
// chosen. Only the fallback page sniffs as HTML unless a case says otherwise.
TEST(LocalScheme, ResolutionOrderAndTypeChoiceOnAnInjectedTable) {
    // Starts with an HTML tag, so the fallback is sniffed as text/html even when the request asked
    // for a .css or .json file.
    const std::string home = "<html>home</html>";
    // The keys overlap on purpose. A request for docs finds /docs although /docs.html exists, so
    // the exact key is tried before the one with the extension added. There is no /latin, so that
    // request goes on to /latin.html, and guide reaches /guide/index.html. The explicit length of
    // 4 for the icon keeps its zero bytes, which would otherwise end the text at once.
    const LocalPageTable pages({
        entry("/index.html", home),
        entry("/docs.html", "docs page"),
        entry("/docs", "docs without extension"),
        entry("/guide/index.html", "guide page"),
        entry("/data.json", "{\"a\":1}"),
        entry("/style.css", "body{}"),
        entry("/theme.less", "@c: red;"),
        entry("/app.js", "run()"),
        entry("/mod.mjs", "export {}"),
        entry("/favicon.ico", std::string("\0\0\1\0", 4)),
        entry("/notes.txt", "notes"),
        entry("/table.csv", "a,b"),
        entry("/blob.bin", "\x01\x02"),
        entry("/ld.jsonld", "{}"),
        entry("/clip.mp4", "mp4"),
        entry("/doc.rtf", "{\\rtf1}"),
        entry("/README", "readme"),
        entry("/v1.2/notes", "dotted folder"),
        entry("/upper.CSS", "upper"),
        entry("/comment.txt", "<!-- looks like html -->"),
        entry("/image.svg", "<!-- drawn --><svg/>"),
        entry("/latin.html", "caf\xE9"),
        entry("/latin.txt", "caf\xE9"),
        entry(std::string("/") + std::string(replacement) + ".json", "[]"),
        PageEntry{.key = "/broken.css",
                  .brotli = "\x1b\x03garbage",
                  .script_hashes = {},
                  .style_hashes = {}},
    });
    const std::string origin = "https://velta.test";
    // The path is cut at the first "?" or "#", whichever comes first, then percent-decoded, and
    // slashes at either end are dropped; the table itself would miss "//data.json". Unless the
    // content is sniffed, the extension decides: unknown ones, the upper-case .CSS and names with
    // no extension give text/html, while .bin gives application/octet-stream. For /v1.2/notes the
    // text after the last dot is "2/notes", which is no known extension. The lone byte E9 is not
    // valid UTF-8, so it becomes U+FFFD in latin.html but stays as it is in latin.txt.
    const Expect cases[] = {
        {"skiff://localhost/docs", 200, "text/html", "docs without extension"},
        {"skiff://localhost/docs/", 200, "text/html", "docs without extension"},
        {"skiff://localhost/docs.html", 200, "text/html", "docs page"},
        {"skiff://localhost/guide", 200, "text/html", "guide page"},
        {"skiff://localhost/guide/", 200, "text/html", "guide page"},
        {"skiff://localhost/data%2Ejson", 200, "application/json", "{\"a\":1}"},
        {"skiff://localhost/data.json?x=1#f", 200, "application/json", "{\"a\":1}"},
        {"skiff://localhost/data.json#a?b", 200, "application/json", "{\"a\":1}"},
        {"skiff://localhost//data.json", 200, "application/json", "{\"a\":1}"},
        {"skiff://localhost/style.css", 200, "text/css", "body{}"},
        {"skiff://localhost/theme.less", 200, "text/css", "@c: red;"},
        {"skiff://localhost/app.js", 200, "text/javascript", "run()"},
        {"skiff://localhost/mod.mjs", 200, "text/javascript", "export {}"},
        {"skiff://localhost/favicon.ico", 200, "image/vnd.microsoft.icon",
         std::string("\0\0\1\0", 4)},
        {"skiff://localhost/notes.txt", 200, "text/plain", "notes"},
        {"skiff://localhost/table.csv", 200, "text/csv", "a,b"},
        {"skiff://localhost/blob.bin", 200, "application/octet-stream", "\x01\x02"},
        {"skiff://localhost/ld.jsonld", 200, "application/ld+json", "{}"},
        {"skiff://localhost/clip.mp4", 200, "video/mp4", "mp4"},
        {"skiff://localhost/doc.rtf", 200, "application/rtf", "{\\rtf1}"},
        {"skiff://localhost/README", 200, "text/html", "readme"},
        // The last "." of the whole path decides, even when it sits in a folder name.
        {"skiff://localhost/v1.2/notes", 200, "text/html", "dotted folder"},
        {"skiff://localhost/upper.CSS", 200, "text/html", "upper"},
        {"skiff://localhost/comment.txt", 200, "text/html", "<!-- looks like html -->"},
        {"skiff://localhost/image.svg", 200, "image/svg+xml", "<!-- drawn --><svg/>"},
        // Pages under an ".html" key are re-encoded as UTF-8; other pages go out as stored.
        {"skiff://localhost/latin.html", 200, "text/html", "caf" + std::string(replacement)},
        {"skiff://localhost/latin", 200, "text/html", "caf" + std::string(replacement)},
        {"skiff://localhost/latin.txt", 200, "text/plain", "caf\xE9"},
        // Invalid percent-encoded UTF-8 in the path becomes U+FFFD before lookup.
        {"skiff://localhost/%FF.json", 200, "application/json", "[]"},
        // Other hosts, the bare origin, and keys that are missing or do not decompress: the page.
        {"skiff://localhost", 200, "text/html", home},
        {"skiff://other/data.json", 200, "text/html", home},
        {"skiff://localhost:8080/data.json", 200, "text/html", home},
        {"skiff://localhost/missing.css", 200, "text/html", home},
        {"skiff://localhost/broken.css", 200, "text/html", home},
    };
    for (const auto& c : cases) {
        check(serve_local_request(pages, c.uri, origin), c, origin);
    }
}

TEST(LocalScheme, WithoutAFallbackPageTheAnswerIs500NamingTheResolvedPath) {
    // The index page is present but does not decompress, which counts as missing, so nothing is
    // left to fall back on.
    const LocalPageTable pages({
        entry("/data.json", "{}"),
        PageEntry{
            .key = "/index.html", .brotli = "corrupt", .script_hashes = {}, .style_hashes = {}},
    });
    // The message carries the path after decoding and trimming: "/a%20b/c" is named as "a b/c",
    // and "/missing/?q" as "missing". An empty path is named index.html. So is any path on another
    // host, even though /data.json exists in this table. The last case shows that a page that can
    // be read is still served without a fallback.
    const Expect cases[] = {
        {"skiff://localhost/", 500, "text/plain", "asset not found: index.html"},
        {"skiff://other/data.json", 500, "text/plain", "asset not found: index.html"},
        {"skiff://localhost/missing/?q", 500, "text/plain", "asset not found: missing"},
        {"skiff://localhost/a%20b/c", 500, "text/plain", "asset not found: a b/c"},
        {"skiff://localhost/%FF/", 500, "text/plain",
         "asset not found: " + std::string(replacement)},
        {"skiff://localhost/data.json", 200, "application/json", "{}"},
    };
    // Error answers carry the origin header too, and "null" is sent as given.
    for (const std::string origin : {"https://velta.test", "null"}) {
        for (const auto& c : cases) {
            check(serve_local_request(pages, c.uri, origin), c, origin);
        }
    }
}

// Records each answer with the thread that gave it.
class RecordingResponder final : public velta::host::SchemeResponder {
public:
    void respond(SchemeResponse response) override {
        // Answers arrive on a pool thread; one lock over both additions keeps an answer and its
        // thread at the same index.
        const std::lock_guard lock(mutex);
        answers.push_back(std::move(response));
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<SchemeResponse> answers;
    std::vector<std::thread::id> threads;
};

TEST(LocalScheme, HandlerAnswersEachRequestOnceOnThePoolWithItsWebviewsOrigin) {
    // The const pointer type is spelled out because both handlers share this one table.
    const std::shared_ptr<const velta::config::LocalPages> pages = make_local_pages();
    // One worker: the two requests are answered in the order they were made.
    velta::TaskPool pool(1);
    // The origin is fixed when the handler is made, not taken from the request, so each web view
    // needs a handler of its own.
    const auto handler = make_local_scheme_handler(pages, "https://velta.test", pool);
    const auto other = make_local_scheme_handler(pages, "null", pool);
    const std::string page = expected_page(build::workspace_url);

    auto responder = std::make_shared<RecordingResponder>();
    // The two requests differ in path, type and origin but share a responder, so a mix-up between
    // the handlers would show in the checks.
    handler(velta::host::SchemeRequest{.webview_label = "main",
                                       .method = "GET",
                                       .uri = "skiff://localhost/a.svg",
                                       .headers = {},
                                       .body = {}},
            responder);
    other(velta::host::SchemeRequest{.webview_label = "other",
                                     .method = "GET",
                                     .uri = "skiff://localhost/",
                                     .headers = {},
                                     .body = {}},
          responder);
    // The handlers return before the answers are certain to exist. Waiting here lets the test read
    // the responder's lists without taking its lock.
    pool.wait_idle();
    // Stops the test on a wrong count, since the lines below index both answers.
    ASSERT_EQ(responder->answers.size(), 2U);
    check(responder->answers[0], {"skiff://localhost/a.svg", 200, "image/svg+xml", page},
          "https://velta.test");
    check(responder->answers[1], {"skiff://localhost/", 200, "text/html", page}, "null");
    for (const auto thread : responder->threads) {
        // Serving decompresses a page, so it must not happen on the thread that made the request.
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(LocalScheme, ARequestAfterThePoolShutDownIsDroppedUnanswered) {
    velta::TaskPool pool(1);
    const auto handler = make_local_scheme_handler(make_local_pages(), "null", pool);
    // The handler is made while the pool still runs and is called after it has stopped, as happens
    // when a page sends a request while the program is closing.
    pool.shutdown();
    auto responder = std::make_shared<RecordingResponder>();
    handler(velta::host::SchemeRequest{.webview_label = "main",
                                       .method = "GET",
                                       .uri = "skiff://localhost/",
                                       .headers = {},
                                       .body = {}},
            responder);
    EXPECT_TRUE(responder->answers.empty());
    // The handler kept no copy: the page's request is released with the last reference.
    EXPECT_EQ(responder.use_count(), 1);
}

} // namespace
