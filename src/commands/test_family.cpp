#include "commands/test_family.hpp"

#include "bridge/arguments.hpp"
#include "bridge/channel.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;

// The payload back in the form it came: JSON as JSON, raw bytes as raw bytes.
BridgeAnswer echo(Invocation& call) {
    if (auto* raw = std::get_if<bridge::RawBytes>(&call.request().body)) {
        return BridgeAnswer::raw(std::move(raw->bytes));
    }
    return BridgeAnswer::json(std::get<nlohmann::json>(call.body()));
}

// The longest `delay_ms` that `echo_task` accepts, so that a call cannot hold a pool thread for
// long.
constexpr std::uint32_t max_echo_delay_ms = 10'000;

// `echo` on the task pool, after waiting `delay_ms` milliseconds when a JSON object body names
// one: a call that is still running while the page reloads or navigates.
BridgeAnswer echo_after_delay(Invocation& call) {
    if (std::holds_alternative<nlohmann::json>(call.body())) {
        auto delay = bridge::optional_argument<std::uint32_t>(call, "delay_ms");
        if (!delay) {
            return failure_of(delay);
        }
        const std::uint32_t delay_ms = delay->value_or(0);
        if (delay_ms > max_echo_delay_ms) {
            return BridgeAnswer::failure(bridge::invalid_args_text(
                "delay_ms", call.command(),
                "at most " + std::to_string(max_echo_delay_ms) + " milliseconds"));
        }
        if (delay_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        }
    }
    return echo(call);
}

// A message whose JSON text (a string of 'x') or raw bytes are exactly `size` bytes long.
std::string json_message(std::uint32_t size) {
    std::string text(size, 'x');
    text.front() = '"';
    text.back() = '"';
    return text;
}

std::string raw_message(std::uint32_t size, std::uint32_t index) {
    std::string bytes(size, '\0');
    for (std::uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i + index) & 0xFF);
    }
    return bytes;
}

BridgeAnswer stream(Invocation& call) {
    auto args = bridge::read_arguments(
        call, bridge::channel_arg("channel"), bridge::arg<std::uint32_t>("count"),
        bridge::arg<std::uint32_t>("size"), bridge::optional_arg<bool>("raw"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [channel_id, count, size, raw] = *args;
    const bool as_raw = raw.value_or(false);
    if (!as_raw && size < 2) {
        return BridgeAnswer::failure(bridge::invalid_args_text(
            "size", call.command(), "a JSON message needs at least 2 bytes (a string's quotes)"));
    }
    {
        bridge::Channel channel(channel_id, call);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (as_raw) {
                channel.send_raw(raw_message(size, i));
            } else {
                channel.send_json_text(json_message(size));
            }
        }
    } // the end message goes before the answer
    return BridgeAnswer::json(count);
}

} // namespace

TestFamily::TestFamily() {
    m_commands.add("echo", bridge::RunMode::immediate, echo)
        .add("echo_task", bridge::RunMode::task, echo_after_delay)
        .add("stream", bridge::RunMode::task, stream)
        .add("unhandled_keys", bridge::RunMode::immediate, [this](Invocation&) {
            std::vector<UnhandledKey> keys;
            {
                std::scoped_lock lock(m_keys_lock);
                keys.swap(m_unhandled_keys);
            }
            auto list = nlohmann::json::array();
            for (const auto& key : keys) {
                list.push_back({{"webview", key.webview_label},
                                {"modifiers", key.modifiers},
                                {"key", key.key}});
            }
            return BridgeAnswer::json(list);
        });
}

void TestFamily::on_unhandled_key(const std::string& webview_label, std::uint32_t modifiers,
                                  const std::string& key) {
    std::scoped_lock lock(m_keys_lock);
    m_unhandled_keys.push_back({webview_label, modifiers, key});
}

std::unique_ptr<bridge::CommandFamily> make_test_family() {
    return std::make_unique<TestFamily>();
}

} // namespace velta::commands
