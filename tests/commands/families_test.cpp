/*
 * Sends app, image, resources and path commands through the fixture's bridge and checks the
 * answers a page would receive, including the exact refusal texts. An image made by one call stays
 * in the calling web view's resource table, and later calls name it by its `rid` until it is
 * closed. Tests also reach into `services` directly to choose the next ids, to place web views in
 * windows and to add entries that no command made. The path tests first point the process
 * environment at a scratch home.
 */
#include "commands/image.hpp"
#include "environment_fixture.hpp"
#include "families_fixture.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace velta::commands::testing {
namespace {

using nlohmann::json;

// The leading `::` is needed: inside this namespace a plain `testing` means
// `velta::commands::testing`, not GoogleTest's namespace.
class FamiliesTest : public FamiliesFixture, public ::testing::Test {};

// Something held for the page that is not an image (a menu, say); records its closing.
class HeldThing final : public bridge::Resource {
public:
    HeldThing(std::string name, std::vector<std::string>& closed)
        : m_name(std::move(name)), m_closed(closed) {}
    void close() override { m_closed.push_back(m_name); }

private:
    std::string m_name;
    // `close` writes through this reference, so the vector has to exist whenever `close` runs.
    // Things that share one vector record the order in which they were closed.
    std::vector<std::string>& m_closed;
};

TEST_F(FamiliesTest, AppAnswersIdentityAndPackaging) {
    // `bundle_type` is null because the marker in this test executable is not patched.
    const std::vector<std::pair<std::string, json>> cases = {
        {"name", "VELTA"},           {"version", "0.1.0"},
        {"skiff_version", "2.11.5"}, {"identifier", "app.velta.desktop"},
        {"bundle_type", nullptr},    {"supports_multiple_windows", true},
    };
    for (const auto& [command, expected] : cases) {
        const Answer answer = call("app", command);
        EXPECT_TRUE(answer.ok) << command;
        EXPECT_EQ(answer.value, expected) << command;
    }
    // Both names get the same answer as a command that does not exist.
    for (const std::string command : {"register_listener", "remove_listener"}) {
        const Answer answer = call("app", command);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "Command " + command + " not found");
    }
}

TEST_F(FamiliesTest, DefaultWindowIconIsHeldAsAnImageOfTheCallingWebview) {
    const Answer icon = call("app", "default_window_icon");
    ASSERT_TRUE(icon.ok) << icon.value;
    // The icon's answer is a resource id, not pixels, so the image commands can use it like the id
    // of an image the page made.
    const Answer size = call("image", "size", {{"rid", icon.value}});
    EXPECT_EQ(size.text, R"({"width":32,"height":32})");
    const Answer rgba = call("image", "rgba", {{"rid", icon.value}});
    // 32 × 32 pixels at 4 bytes each give 4096 values. Index 0 is the first pixel's red and index
    // 3 its alpha, here fully opaque.
    ASSERT_EQ(rgba.value.size(), 4096U);
    EXPECT_EQ(rgba.value[0], 0x12);
    EXPECT_EQ(rgba.value[3], 0xFF);
}

TEST_F(FamiliesTest, ImageNewSizeRgbaThenCloseTwice) {
    // Two pixels in one row, so 2 × 1 × 4 = 8 bytes.
    const Answer created =
        call("image", "new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(created.ok) << created.value;
    ASSERT_TRUE(created.value.is_number_unsigned());
    const json rid = created.value;

    const Answer size = call("image", "size", {{"rid", rid}});
    EXPECT_TRUE(size.ok);
    // Compares the raw text because a parsed `json` object sorts its keys: `height` would come
    // before `width` whatever the answer's order was.
    EXPECT_EQ(size.text, R"({"width":2,"height":1})"); // members in this order
    EXPECT_EQ(call("image", "rgba", {{"rid", rid}}).value, json({1, 2, 3, 4, 5, 6, 7, 8}));

    const Answer closed = call("resources", "close", {{"rid", rid}});
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.value, nullptr);
    // `dump` writes the id as plain digits, the form used in the message.
    const std::string invalid = "The resource id " + rid.dump() + " is invalid.";
    // Once closed, the id is refused by the image commands and by a second `close` alike, with the
    // same text.
    for (const auto& [family, command] : std::vector<std::pair<std::string, std::string>>{
             {"resources", "close"}, {"image", "size"}, {"image", "rgba"}}) {
        const Answer again = call(family, command, {{"rid", rid}});
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.value, invalid) << command;
    }
}

TEST_F(FamiliesTest, ImagesLiveInTheCallingWebviewsTableAndOnlyImagesAnswerAsImages) {
    std::vector<std::string> closed;
    // Put straight into the table, since no command used here makes anything but images. The id
    // exists, yet the image commands answer as if it did not, so a page cannot tell a wrong kind
    // from a missing entry.
    const auto menu =
        services.tables.webview("main").add(std::make_shared<HeldThing>("menu", closed));
    const std::string menu_invalid = "The resource id " + std::to_string(menu) + " is invalid.";
    EXPECT_EQ(call("image", "rgba", {{"rid", menu}}).value, menu_invalid);
    EXPECT_EQ(call("image", "size", {{"rid", menu}}).value, menu_invalid);

    // An image without pixels is accepted and gets an id like any other.
    const Answer created =
        call("image", "new", {{"rgba", json::array()}, {"width", 0}, {"height", 0}});
    ASSERT_TRUE(created.ok);
    EXPECT_TRUE(services.tables.webview("main").get(created.value.get<bridge::ResourceId>()));
    // The same id sent from another web view is refused, because `image` looks in the caller's own
    // table.
    const Answer elsewhere = call("image", "size", {{"rid", created.value}}, "side");
    EXPECT_FALSE(elsewhere.ok);
    // The pixel count is not checked against the size here.
    const Answer loose = call("image", "new", {{"rgba", {9}}, {"width", 100}, {"height", 100}});
    // One byte for a claimed 100 × 100 image is kept and comes back unchanged, so whoever uses the
    // pixels cannot rely on their count matching the size.
    ASSERT_TRUE(loose.ok);
    EXPECT_EQ(call("image", "rgba", {{"rid", loose.value}}).value, json({9}));
}

TEST_F(FamiliesTest, IdsAreRedrawnWhileTakenAndARandomSourceFailureChangesNothing) {
    // The first image takes 5. The second draws 5 again, finds it taken in the same table and
    // draws once more, getting 6, which leaves the queue empty.
    services.ids = {Result<bridge::ResourceId>(5), Result<bridge::ResourceId>(5),
                    Result<bridge::ResourceId>(6)};
    const json args = {{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}};
    EXPECT_EQ(call("image", "new", args).value, 5);
    EXPECT_EQ(call("image", "new", args).value, 6);

    // The queued failure takes the place of an id. Its text reaches the page without any added
    // prefix.
    services.ids = {fail("the system random source failed: Function not implemented")};
    const Answer failed = call("image", "new", args);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "the system random source failed: Function not implemented");
    // Just the images 5 and 6: the failed call left no entry behind.
    EXPECT_EQ(services.tables.webview("main").size(), 2U);
}

TEST_F(FamiliesTest, ImageArgumentsAndRefusals) {
    const std::string frame = "invalid args `rgba` for command `new`: ";
    // Each row breaks one argument and leaves those before it valid, so the message names the one
    // meant. 256 and -1 lie just outside the accepted ranges of a byte and of a width.
    const std::vector<std::pair<json, std::string>> refusals = {
        {{{"rgba", {256}}, {"width", 1}, {"height", 1}},
         frame + "invalid value: 256, expected an integer from 0 to 255"},
        {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}},
         frame + "invalid type: string, expected an array of numbers from 0 to 255"},
        {{{"width", 1}, {"height", 1}}, frame + "command new missing required key rgba"},
        {{{"rgba", {1}}, {"width", -1}, {"height", 1}},
         "invalid args `width` for command `new`: invalid value: -1, expected an integer from 0 "
         "to 4294967295"},
        {{{"rgba", {1}}, {"width", 1}},
         "invalid args `height` for command `new`: command new missing required key height"},
    };
    for (const auto& [args, text] : refusals) {
        const Answer answer = call("image", "new", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, text) << args;
    }
    // A string is refused even though its text is a number; nothing is converted.
    EXPECT_EQ(call("image", "size", {{"rid", "1"}}).value,
              "invalid args `rid` for command `size`: invalid type: string, expected an integer");
    // Both commands get the same arguments, each finding the one it would need, and still answer
    // with the fixed refusal.
    for (const std::string command : {"from_bytes", "from_path"}) {
        const Answer answer = call("image", command, {{"bytes", {1, 2}}, {"path", "/a.png"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, image_decoding_refusal);
    }
    EXPECT_EQ(call("image", "crop").value, "Command crop not found");
}

TEST_F(FamiliesTest, CloseLooksInTheWebviewThenItsWindowThenTheApplication) {
    std::vector<std::string> closed;
    // Drawn in the order of the four `add` calls below: 7 for the application, 7 for window
    // `main`, 7 for web view `main` and 8 for window `other`. An id has to be unique within one
    // table only, so the repeated 7 is not redrawn.
    services.ids = {Result<bridge::ResourceId>(7), Result<bridge::ResourceId>(7),
                    Result<bridge::ResourceId>(7), Result<bridge::ResourceId>(8)};
    // The same id in all three tables; added in the opposite order to the lookup.
    services.tables.app().add(std::make_shared<HeldThing>("app", closed));
    services.tables.window("main").add(std::make_shared<HeldThing>("window", closed));
    services.tables.webview("main").add(std::make_shared<HeldThing>("webview", closed));
    services.tables.window("other").add(std::make_shared<HeldThing>("other window", closed));

    // A web view of another window sees neither this web view's nor this window's entries.
    services.window_of["side"] = "other";
    // `side` has nothing in its own table and its window `other` holds just 8, so the search for 7
    // goes on to the application's table.
    EXPECT_EQ(call("resources", "close", {{"rid", 7}}, "side").value, nullptr);
    EXPECT_EQ(closed, std::vector<std::string>{"app"});
    // Here the search ends one step earlier, at the entry of the window that `side` is in.
    EXPECT_EQ(call("resources", "close", {{"rid", 8}}, "side").value, nullptr);

    // Each close removes one entry, the nearest. The first call takes the web view's 7, which
    // uncovers the window's 7 for the second.
    for (const std::string expected : {"webview", "window"}) {
        const Answer answer = call("resources", "close", {{"rid", 7}});
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(closed.back(), expected);
    }
    // Refused because the application's 7 was already closed by `side`, so none of the three
    // tables holds that id any more.
    const Answer none = call("resources", "close", {{"rid", 7}});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.value, "The resource id 7 is invalid.");
    // The whole order of closing. It also shows that the refused call closed nothing.
    EXPECT_EQ(closed, (std::vector<std::string>{"app", "other window", "webview", "window"}));

    // 4294967296 is 2 to the power of 32, one more than an id can hold. It is refused as an
    // argument and not cut down to 0 and looked up.
    EXPECT_EQ(call("resources", "close", {{"rid", 4294967296}}).value,
              "invalid args `rid` for command `close`: invalid value: 4294967296, expected an "
              "integer from 0 to 4294967295");
}

TEST_F(FamiliesTest, AFailedCloseLeavesEveryTableAsItWas) {
    std::vector<std::string> closed;
    const auto held =
        services.tables.webview("main").add(std::make_shared<HeldThing>("mine", closed));
    // Puts both web views into one window, so they share that window's table but not each other's.
    services.window_of["side"] = "main";
    // Another web view of the same window cannot close this web view's entry.
    EXPECT_EQ(call("resources", "close", {{"rid", held}}, "side").value,
              "The resource id " + std::to_string(held) + " is invalid.");
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(services.tables.webview("main").size(), 1U);
}

// Points HOME at an empty scratch directory and unsets the XDG variables, so that the default
// locations below the home are used. The base class has already built the families when this
// constructor runs, so these tests rely on the variables being read at each call and not when a
// family is made.
class PathFamilyTest : public FamiliesTest {
protected:
    PathFamilyTest() {
        scoped.set("HOME", home.str().c_str());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_BIN_HOME", "XDG_RUNTIME_DIR"}) {
            scoped.set(name, nullptr);
        }
    }
    // Declared before `scoped` and therefore destroyed after it: the variables are restored before
    // the directory they name is removed.
    ScratchDir home;
    ScopedEnvironment scoped;
};

TEST_F(PathFamilyTest, ResolveDirectory) {
    const std::string h = home.str();
    // On Linux this link leads to the running executable, and the expected resource directory is
    // the folder that contains it.
    const std::string resource =
        std::filesystem::canonical("/proc/self/exe").parent_path().string();
    const std::string frame = "invalid args `directory` for command `resolve_directory`: ";
    const std::string choices = "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "
                                "15, 16, 17, 18, 19, 20, 21, 22, 23";
    // Each row holds the arguments, whether the call succeeds, and the value or message. For 21 an
    // absolute `path` replaces the base, but for 11 it stays beneath it: `..` turns into `_up_`
    // and a leading slash into `_root_`, so "/etc/passwd" ends in "_root_/etc/passwd". The largest
    // unsigned 64-bit number must appear in the message as sent, not wrapped to -1, and 14.0 is
    // refused although it is whole.
    const std::vector<std::tuple<json, bool, json>> cases = {
        {{{"directory", 14}}, true, h + "/.local/share/app.velta.desktop"},
        {{{"directory", 21}, {"path", "a/b"}}, true, h + "/a/b"},
        {{{"directory", 21}, {"path", "/etc/x"}}, true, "/etc/x"},
        {{{"directory", 21}, {"path", nullptr}}, true, h},
        {{{"directory", 11}, {"path", "../x"}}, true, resource + "/_up_/x"},
        {{{"directory", 11}, {"path", "/etc/passwd"}}, true, resource + "/_root_/etc/passwd"},
        {{{"directory", 11}, {"path", "."}}, true, resource},
        {{{"directory", 22}}, false, "unknown path"},
        {{{"directory", 0}}, false, frame + "invalid value: 0, " + choices},
        {{{"directory", 24}}, false, frame + "invalid value: 24, " + choices},
        {{{"directory", -3}}, false, frame + "invalid value: -3, " + choices},
        {{{"directory", 18446744073709551615ULL}},
         false,
         frame + "invalid value: 18446744073709551615, " + choices},
        {{{"directory", "14"}}, false, frame + "invalid type: string, expected an integer"},
        {{{"directory", 14.0}}, false, frame + "invalid type: number, expected an integer"},
        {json::object(), false, frame + "command resolve_directory missing required key directory"},
        {{{"directory", 21}, {"path", 5}},
         false,
         "invalid args `path` for command `resolve_directory`: invalid type: number, expected a "
         "string"},
    };
    for (const auto& [args, ok, expected] : cases) {
        const Answer answer = call("path", "resolve_directory", args);
        EXPECT_EQ(answer.ok, ok) << args;
        EXPECT_EQ(answer.value, expected) << args;
    }
    // A home that is not UTF-8 cannot be answered.
    scoped.set("HOME", "/home/\xff");
    EXPECT_EQ(call("path", "resolve_directory", {{"directory", 21}}).value,
              "path contains invalid UTF-8 characters");
}

TEST_F(PathFamilyTest, TextOperationsThroughTheBridge) {
    // In the first row the empty part is skipped and "a/b/../c" shrinks to "a/c"; an empty list
    // gives "." and not an empty string. `normalize` keeps a trailing slash. The dot in ".bashrc"
    // begins the name, so there is no extension, and a null `ext` removes nothing from the name.
    const std::vector<std::tuple<std::string, json, bool, json>> cases = {
        {"join", {{"paths", {"a", "", "b/", "../c"}}}, true, "a/c"},
        {"join", {{"paths", json::array()}}, true, "."},
        {"normalize", {{"path", "a/./b/../c/"}}, true, "a/c/"},
        {"normalize", {{"path", ".."}}, true, ".."},
        {"dirname", {{"path", "/"}}, false, "path does not have a parent"},
        {"extname", {{"path", ".bashrc"}}, false, "path does not have an extension"},
        {"basename", {{"path", "/x/y.txt"}, {"ext", ".txt"}}, true, "y"},
        {"basename", {{"path", "/x/y.txt"}, {"ext", nullptr}}, true, "y.txt"},
        {"basename", {{"path", "/"}}, false, "path does not have a basename"},
        {"is_absolute", {{"path", "/a"}}, true, true},
        {"is_absolute", {{"path", "a"}}, true, false},
        {"resolve", {{"paths", {"/a", "b", ".."}}}, true, "/a"},
        {"normalize", json::object(), false,
         "invalid args `path` for command `normalize`: command normalize missing required key "
         "path"},
        {"join",
         {{"paths", "a"}},
         false,
         "invalid args `paths` for command `join`: type must be array, but is string"},
        {"resolve",
         {{"paths", {"a", 1}}},
         false,
         "invalid args `paths` for command `resolve`: type must be string, but is number"},
        {"basename",
         {{"path", "a"}, {"ext", 1}},
         false,
         "invalid args `ext` for command `basename`: invalid type: number, expected a string"},
        {"sep", json::object(), false, "Command sep not found"},
    };
    for (const auto& [command, args, ok, expected] : cases) {
        // When `ok` is false the answer's value is the refusal text, so one comparison serves both
        // kinds of row.
        const Answer answer = call("path", command, args);
        EXPECT_EQ(answer.ok, ok) << command << " " << args;
        EXPECT_EQ(answer.value, expected) << command << " " << args;
    }
}

} // namespace
} // namespace velta::commands::testing
