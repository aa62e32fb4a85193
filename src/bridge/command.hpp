#pragma once

// What a command family sees of a call (Invocation), how it declares its commands (Command,
// CommandTable), and the argument decoders whose failures share one frame:
// "invalid args `name` for command `cmd`: detail".

#include "bridge/access.hpp"
#include "bridge/family.hpp"
#include "bridge/protocol.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velta::bridge {

// Evaluates a script in the web view that sent a call. Any thread: on the main thread the
// script runs at once, elsewhere it is posted to the loop (and dropped when the loop has ended).
using ScriptSink = std::function<void(std::string script)>;

// One call on its way through a family. Owned by the bridge while the command runs; a task
// command gets it on its worker thread.
class Invocation {
public:
    Invocation(BridgeRequest request, std::string command, std::shared_ptr<const GrantMatch> grants,
               ScriptSink scripts)
        : m_request(std::move(request)), m_command(std::move(command)), m_grants(std::move(grants)),
          m_scripts(std::move(scripts)) {}

    [[nodiscard]] const BridgeRequest& request() const { return m_request; }
    [[nodiscard]] BridgeRequest& request() { return m_request; }
    // The command part of the name ("inner_size" of "plugin:window|inner_size").
    [[nodiscard]] const std::string& command() const { return m_command; }
    [[nodiscard]] const RequestBody& body() const { return m_request.body; }
    [[nodiscard]] const std::string& webview_label() const { return m_request.webview_label; }
    // The grant entries that let the call through; null when none were needed.
    [[nodiscard]] const std::shared_ptr<const GrantMatch>& grants() const { return m_grants; }
    // Scripts for the sending web view (channel messages); any thread. The web view may show
    // another document by the time one runs: each must test that it runs in a document of
    // request().document_origin (origin_guard_opening; Channel does).
    [[nodiscard]] const ScriptSink& scripts() const { return m_scripts; }

private:
    BridgeRequest m_request;
    std::string m_command;
    std::shared_ptr<const GrantMatch> m_grants;
    ScriptSink m_scripts;
};

// Where a command runs. Not visible on the wire.
enum class RunMode {
    // On the main thread, inside the turn that received the call: for commands that only read
    // or change shell state and return.
    immediate,
    // On the task pool: for commands that wait (on the main thread's reply, a child process,
    // the disk) or stream.
    task,
};

struct Command {
    RunMode mode = RunMode::immediate;
    // Produces the call's one answer. A failure of the command is a failure answer; the
    // handler must not throw (an escaping exception is turned into a failure answer).
    std::function<BridgeAnswer(Invocation& call)> run;
};

// A family's commands by name.
class CommandTable {
public:
    CommandTable& add(std::string name, RunMode mode,
                      std::function<BridgeAnswer(Invocation& call)> run) {
        m_commands.insert_or_assign(std::move(name), Command{mode, std::move(run)});
        return *this;
    }
    [[nodiscard]] const Command* find(std::string_view name) const {
        auto it = m_commands.find(name);
        return it == m_commands.end() ? nullptr : &it->second;
    }
    // In name order.
    [[nodiscard]] std::vector<std::string_view> names() const {
        std::vector<std::string_view> out;
        out.reserve(m_commands.size());
        for (const auto& entry : m_commands) {
            out.emplace_back(entry.first);
        }
        return out;
    }

private:
    std::map<std::string, Command, std::less<>> m_commands;
};

// A family whose commands are one table, filled by its constructor.
class TableFamily : public CommandFamily {
public:
    [[nodiscard]] const Command* find_command(std::string_view name) const final {
        return m_commands.find(name);
    }
    [[nodiscard]] std::vector<std::string_view> command_names() const final {
        return m_commands.names();
    }

protected:
    CommandTable m_commands;
};

// ---- Argument decoding -------------------------------------------------------------------

// "invalid args `<argument>` for command `<command>`: <detail>"
std::string invalid_args_text(std::string_view argument, std::string_view command,
                              std::string_view detail);

// The member `name` of the body object; nullptr when it is absent (a body that is JSON but not
// an object has no members). Fails with the frame when the body is raw bytes.
Result<const nlohmann::json*> find_argument(const Invocation& call, std::string_view name);

// A decoded value or the decoder's description of the mismatch.
template <typename T>
Result<T> decode_json_value(const nlohmann::json& value) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) {
            return fail(std::string("invalid type: ") + value.type_name() + ", expected a boolean");
        }
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) {
            return fail(std::string("invalid type: ") + value.type_name() + ", expected a string");
        }
        return value.get<std::string>();
    } else if constexpr (std::is_integral_v<T>) {
        // The library's own conversion wraps negative and oversized numbers silently.
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return static_cast<T>(n);
            }
        } else if (value.is_number_integer()) {
            const auto n = value.get<std::int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) {
                    return static_cast<T>(n);
                }
            } else if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) {
                // A value built in code keeps small non-negative numbers signed.
                return static_cast<T>(n);
            }
        } else {
            return fail(std::string("invalid type: ") + value.type_name() +
                        ", expected an integer");
        }
        return fail("invalid value: " + write_json_lossy(value) + ", expected an integer from " +
                    std::to_string(std::numeric_limits<T>::min()) + " to " +
                    std::to_string(std::numeric_limits<T>::max()));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) {
            return fail(std::string("invalid type: ") + value.type_name() + ", expected a number");
        }
        return value.get<T>();
    } else {
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception& error) {
            return fail(json_error_text(error));
        }
    }
}

// A required argument: missing fails with the "missing required key" frame.
template <typename T>
Result<T> required_argument(const Invocation& call, std::string_view name) {
    auto found = find_argument(call, name);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (*found == nullptr) {
        return fail(invalid_args_text(name, call.command(),
                                      "command " + call.command() + " missing required key " +
                                          std::string(name)));
    }
    auto value = decode_json_value<T>(**found);
    if (!value) {
        return fail(invalid_args_text(name, call.command(), value.error().message));
    }
    return value;
}

// An optional argument: missing or null gives nullopt.
template <typename T>
Result<std::optional<T>> optional_argument(const Invocation& call, std::string_view name) {
    auto found = find_argument(call, name);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (*found == nullptr || (*found)->is_null()) {
        return std::optional<T>();
    }
    auto value = decode_json_value<T>(**found);
    if (!value) {
        return fail(invalid_args_text(name, call.command(), value.error().message));
    }
    return std::optional<T>(std::move(*value));
}

// A required channel argument: the page callback id of "__CHANNEL__:<id>".
Result<std::uint32_t> channel_argument(const Invocation& call, std::string_view name);

} // namespace velta::bridge
