/*
 * Drives the app's family hooks and exit requests with scripted command families, and compares
 * what each was asked and in which order. The scripted families append to one shared journal, so a
 * single vector comparison shows both which hooks ran and their sequence. The hooks object is
 * built before the families are registered and before the list of present web views changes, so it
 * has to consult both at the time of each call. Exit requests pass from the families to the
 * listeners and then, if nobody refused, to a host that notes the exit status.
 */
#include "app/exit_request.hpp"
#include "app/family_hooks.hpp"
#include "test_support/null_host.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velta;
using host::NavigationDecision;

// Writes each hook it hears into a shared journal; refuses navigation and exit when told to.
class Recorder final : public bridge::CommandFamily {
public:
    // Keeps a reference to the journal, not a copy, so the vector must outlive the recorder and
    // the registry that owns it.
    Recorder(std::string name, std::vector<std::string>& journal, bool refuses = false,
             std::string script = {})
        : m_name(std::move(name)), m_journal(journal), m_refuses(refuses),
          m_script(std::move(script)) {}

    [[nodiscard]] std::string_view name() const override { return m_name; }
    NavigationDecision on_navigation(const std::string& label, const std::string& url) override {
        // Written before the decision is returned, so a family that refuses still leaves its own
        // line.
        m_journal.push_back(m_name + " navigation " + label + " " + url);
        return m_refuses ? NavigationDecision::cancel : NavigationDecision::allow;
    }
    void on_exit_requested(bridge::ExitRequest& request) override {
        m_journal.push_back(m_name + " exit request");
        if (m_refuses) {
            request.prevent();
        }
    }
    [[nodiscard]] std::string page_script(std::string_view os_name) const override {
        // Without a script the answer is wholly empty, with no operating system name, so it counts
        // as having nothing to add.
        return m_script.empty() ? std::string() : m_script + " " + std::string(os_name);
    }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    bool m_refuses;
    std::string m_script;
};

class ExitCounter final : public test_support::NullHost {
public:
    // Notes the status instead of ending anything; an empty list afterwards means the loop was
    // left running.
    void exit(int status) override { exits.push_back(status); }
    std::vector<int> exits;
};

class FamilyHooksTest : public ::testing::Test {
protected:
    void add(const std::string& name, bool refuses = false, std::string script = {}) {
        ASSERT_TRUE(
            families.add(std::make_unique<Recorder>(name, journal, refuses, std::move(script))));
    }

    // Members are destroyed in reverse order: the journal comes first so that it outlives the
    // recorders in the registry, and the registry precedes the hooks that are built from it.
    std::vector<std::string> journal;
    bridge::FamilyRegistry families;
    std::vector<std::string> present{"main"};
    app::FamilyHooks hooks{families, [this](const std::string& label) {
                               // Looks at the list on each call, so a test makes a web view
                               // disappear by changing the list alone.
                               return std::ranges::find(present, label) != present.end();
                           }};
};

TEST_F(FamilyHooksTest, TheFirstRefusalCancelsANavigationAndTheLaterFamiliesAreNotAsked) {
    add("a");
    add("b", /*refuses=*/true);
    add("c");
    EXPECT_EQ(hooks.navigation("main", "https://x.test/"), NavigationDecision::cancel);
    EXPECT_EQ(journal, (std::vector<std::string>{"a navigation main https://x.test/",
                                                 "b navigation main https://x.test/"}));
}

TEST_F(FamilyHooksTest, ANavigationNoFamilyRefusesIsAllowedAfterAskingEachOnce) {
    add("a");
    add("b");
    EXPECT_EQ(hooks.navigation("main", "https://x.test/"), NavigationDecision::allow);
    EXPECT_EQ(journal, (std::vector<std::string>{"a navigation main https://x.test/",
                                                 "b navigation main https://x.test/"}));
}

TEST_F(FamilyHooksTest, AWebViewThatIsGoneNavigatesWithoutAnyFamilyBeingAsked) {
    // This family would cancel if it were asked, so an allowed navigation shows that presence is
    // checked first.
    add("a", /*refuses=*/true);
    present.clear();
    EXPECT_EQ(hooks.navigation("main", "https://x.test/"), NavigationDecision::allow);
    EXPECT_TRUE(journal.empty());
}

TEST_F(FamilyHooksTest, PageScriptsFollowRegistrationOrderAndLeaveOutEmptyOnes) {
    add("a", false, "first");
    add("b");
    add("c", false, "third");
    EXPECT_EQ(hooks.page_scripts("linux"),
              (std::vector<std::string>{"first linux", "third linux"}));
}

// Families first, then the listeners in the order they were added; everyone is asked even
// after a refusal, and a refused request leaves the loop running.
TEST_F(FamilyHooksTest, AnExitRequestAsksFamiliesThenListenersAndEndsTheLoopOnlyUnrefused) {
    struct Case {
        bool family_refuses;
        bool listener_refuses;
        std::vector<int> exits;
    };
    for (const Case& c : {Case{false, false, {0}}, Case{true, false, {}}, Case{false, true, {}}}) {
        journal.clear();
        // A recorder's refusal is fixed when it is made, so each case needs its own registry; the
        // journal belongs to the fixture and is cleared instead.
        bridge::FamilyRegistry registry;
        ASSERT_TRUE(registry.add(std::make_unique<Recorder>("a", journal, c.family_refuses)));
        ASSERT_TRUE(registry.add(std::make_unique<Recorder>("b", journal)));
        const app::FamilyHooks exit_hooks(registry, [](const std::string&) { return true; });
        ExitCounter host;
        app::ExitRequests requests(exit_hooks, host);
        requests.add_listener([&](bridge::ExitRequest& request) {
            // Read before this listener's own refusal, so it can only show one that a family made
            // on the same request.
            journal.emplace_back(request.prevented() ? "first listener, refused"
                                                     : "first listener");
            if (c.listener_refuses) {
                request.prevent();
            }
        });
        requests.add_listener(
            [&](bridge::ExitRequest&) { journal.emplace_back("second listener"); });

        requests.raise();

        EXPECT_EQ(journal, (std::vector<std::string>{"a exit request", "b exit request",
                                                     c.family_refuses ? "first listener, refused"
                                                                      : "first listener",
                                                     "second listener"}));
        EXPECT_EQ(host.exits, c.exits);
    }
}

} // namespace
