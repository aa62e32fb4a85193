/*
 * Checks how resource tables hand out ids and close resources, and how a JSON value is read as an
 * image. Most table tests script the id source with a deque, which makes collisions and failures
 * repeatable. Closing is observed through a shared vector to which each Named resource adds its
 * name, so both the resource chosen and the order can be compared.
 */
#include "bridge/resources.hpp"
#include "commands/image.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace velta::commands {
namespace {

using bridge::ResourceId;
using nlohmann::json;

// Stands in for a resource and records only an explicit close(); being destroyed leaves no trace.
// It keeps a reference to the caller's vector, which therefore has to outlive it.
class Named final : public bridge::Resource {
public:
    Named(std::string name, std::vector<std::string>& closed)
        : m_name(std::move(name)), m_closed(closed) {}
    void close() override { m_closed.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_closed;
};

// An id source that hands out a fixed sequence.
bridge::ResourceIdSource sequence(std::deque<Result<ResourceId>>& ids) {
    // The deque is captured by reference, so a test can count the ids left over, and it must
    // outlive the source. Calling front() on an empty deque is undefined, so a test has to supply
    // an id for every draw.
    return [&ids]() -> Result<ResourceId> {
        auto next = ids.front();
        ids.pop_front();
        return next;
    };
}

TEST(ResourceTable, ATakenIdIsDrawnAgainAndAFailingSourceAddsNothing) {
    // The first add takes 3. The second draws 3 twice, finds it taken, and settles on 4, leaving
    // just the failure for the third add.
    std::deque<Result<ResourceId>> ids = {3, 3, 3, 4, fail("no entropy")};
    std::vector<std::string> closed;
    bridge::ResourceTable table(sequence(ids));
    EXPECT_EQ(table.try_add(std::make_shared<Named>("a", closed)).value_or(0), 3U);
    EXPECT_EQ(table.try_add(std::make_shared<Named>("b", closed)).value_or(0), 4U);
    EXPECT_EQ(ids.size(), 1U) << "3 was drawn three times, 4 once";
    auto failed = table.try_add(std::make_shared<Named>("c", closed));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no entropy");
    EXPECT_EQ(table.size(), 2U);
}

TEST(ResourceTable, SystemIdsDifferWhileHeld) {
    std::vector<std::string> closed;
    bridge::ResourceTable table;
    // The table keeps all 200 resources, so a repeated id would mean that two held entries share
    // it.
    std::set<ResourceId> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = table.try_add(std::make_shared<Named>("x", closed));
        ASSERT_TRUE(id);
        EXPECT_TRUE(seen.insert(*id).second);
    }
}

TEST(ResourceTables, CloseOrderIsWebviewWindowApplicationOneTableAtATime) {
    // Ids are unique only within a table, so all four tables can hold 9 and the close order alone
    // decides which resource goes.
    std::deque<Result<ResourceId>> ids = {9, 9, 9, 9};
    std::vector<std::string> closed;
    bridge::ResourceTables tables(sequence(ids));
    tables.app().add(std::make_shared<Named>("app", closed));
    tables.window("w").add(std::make_shared<Named>("window", closed));
    tables.webview("v").add(std::make_shared<Named>("webview", closed));
    tables.webview("u").add(std::make_shared<Named>("other webview", closed));

    // A web view with no table and no window reaches the application's table.
    EXPECT_TRUE(tables.close(9, "nobody", ""));
    EXPECT_EQ(closed, std::vector<std::string>{"app"});
    EXPECT_EQ(tables.find_webview("nobody"), nullptr) << "a lookup creates no table";
    EXPECT_TRUE(tables.close(9, "v", "w"));
    EXPECT_TRUE(tables.close(9, "v", "w"));
    // Nothing is left to find: the first two calls with these labels emptied the web view's and
    // window's entries, and the application's 9 went with "nobody".
    EXPECT_FALSE(tables.close(9, "v", "w"));
    EXPECT_EQ(closed, (std::vector<std::string>{"app", "webview", "window"}));
    EXPECT_EQ(tables.find_webview("u")->size(), 1U);
}

// ---- Image values --------------------------------------------------------------------------

class ImageValue : public ::testing::Test {
protected:
    Result<std::shared_ptr<const Image>> read(const json& value) {
        return read_image_value(value, table, "icon", "set_icon");
    }

    std::vector<std::string> closed;
    bridge::ResourceTable table;
    // Members are initialised in declaration order, so closed and table must stay above the two
    // ids that use them.
    ResourceId held = table.add(std::make_shared<Image>(2, 3, std::vector<std::uint8_t>{7}));
    ResourceId menu = table.add(std::make_shared<Named>("menu", closed));
};

TEST_F(ImageValue, FormsAreRecognisedInOrder) {
    const std::string no_shape =
        "invalid args `icon` for command `set_icon`: data did not match any image shape: a file "
        "path, encoded bytes, a resource id, or an object with `rgba` (numbers from 0 to 255), "
        "`width` and `height` (unsigned 32-bit integers)";
    const std::string path = "expected RGBA image data, found a file path";
    const std::string bytes = "expected RGBA image data, found raw bytes";
    // The kind of value settles the error. Any string is a path, even an empty one, and an array
    // holding nothing but numbers is encoded bytes, even when empty. An id held by something other
    // than an image, such as menu, gets the same text as an unknown id. The sizes probe the
    // limits: 256 is one too many for a byte, 4294967296 for 32 bits.
    const std::vector<std::pair<json, std::string>> refused = {
        {"/icons/a.png", path},
        {"", path},
        {{137, 80, 78, 71}, bytes},
        {json::array(), bytes},
        {{1.5, 300, -2}, bytes}, // any numbers: still encoded bytes, not pixels
        {menu, "The resource id " + std::to_string(menu) + " is invalid."},
        {held ^ 1U, "The resource id " + std::to_string(held ^ 1U) + " is invalid."},
        {-1, no_shape},
        {0.5, no_shape},
        {nullptr, no_shape},
        {true, no_shape},
        {{1, "a"}, no_shape},
        {{{"rgba", {1}}, {"width", 1}}, no_shape},
        {{{"rgba", {256}}, {"width", 1}, {"height", 1}}, no_shape},
        {{{"rgba", "abc"}, {"width", 1}, {"height", 1}}, no_shape},
        {{{"rgba", {1}}, {"width", -1}, {"height", 1}}, no_shape},
        {{{"rgba", {1}}, {"width", 1}, {"height", 4294967296}}, no_shape},
    };
    for (const auto& [value, text] : refused) {
        auto image = read(value);
        ASSERT_FALSE(image) << value;
        EXPECT_EQ(image.error().message, text) << value;
    }

    auto by_id = read(held);
    ASSERT_TRUE(by_id);
    EXPECT_EQ((*by_id)->height(), 3U);
    EXPECT_EQ(by_id->get(), table.get(held).get()) << "the held image itself, not a copy";

    const std::size_t before = table.size();
    // Four numbers fill the single pixel, and the unknown key "extra" does not prevent a match.
    auto fresh = read({{"rgba", {1, 2, 3, 255}}, {"width", 1}, {"height", 1}, {"extra", 0}});
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_EQ((*fresh)->width(), 1U);
    EXPECT_EQ((*fresh)->rgba(), (std::vector<std::uint8_t>{1, 2, 3, 255}));
    EXPECT_EQ(table.size(), before) << "an image from pixels is stored nowhere";
}

} // namespace
} // namespace velta::commands
