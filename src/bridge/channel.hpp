#pragma once

// Channels: a command streams messages back to a page callback through one. Small messages go
// inline in one evaluated script; larger ones are parked in the process-wide pending-data table
// and the page fetches them through the scheme with the channel family's fetch command, so bulk
// data travels as a response body rather than as script text.

#include "bridge/channel_names.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/protocol.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velta::bridge {

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";
inline constexpr std::string_view channel_id_header = "Skiff-Channel-Id";
// Messages below these sizes go inline.
inline constexpr std::size_t channel_inline_json_limit = 8192;
inline constexpr std::size_t channel_inline_raw_limit = 1024;

// The page callback id of a channel value "__CHANNEL__:<id>" (optional "+" before the digits).
std::optional<std::uint32_t> parse_channel_value(std::string_view value);

// Bodies waiting for the page to fetch them, by data id. Any thread; the lock is held for one
// insertion or removal. An entry that is never fetched stays until the process ends.
class ChannelDataStore {
public:
    // Stores a JSON or raw-bytes body under the next data id and returns the id.
    std::uint32_t store(BridgeAnswer body);
    // Removes and returns the body; nullopt when there is none (never stored, or fetched).
    std::optional<BridgeAnswer> take(std::uint32_t id);
    [[nodiscard]] std::size_t size() const;

private:
    std::atomic<std::uint32_t> m_next_id{0};
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint32_t, BridgeAnswer> m_bodies;
};

// The one table of the process.
ChannelDataStore& channel_data();

// The shell's end of one page channel. Any thread; the message index is atomic. Letting go of
// the channel (destroying it, or close()) sends the end message, whose index is the number of
// messages sent. Hold it in a shared_ptr when several owners send on it.
class Channel {
public:
    Channel(std::uint32_t id, ScriptSink scripts, ChannelDataStore& store = channel_data());
    ~Channel();

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    [[nodiscard]] std::uint32_t id() const { return m_id; }

    // `json_text` must be compact JSON text.
    void send_json_text(std::string json_text);
    void send_json(const nlohmann::json& value);
    void send_raw(std::string bytes);

    // Sends the end message now; later sends and closes are ignored.
    void close();

private:
    void send(BridgeAnswer message);

    std::uint32_t m_id;
    ScriptSink m_scripts;
    ChannelDataStore& m_store;
    std::atomic<std::uint32_t> m_next_index{0};
    std::atomic<bool> m_closed{false};
};

// The family that serves "fetch", registered under channel_family_name.
class ChannelFamily final : public CommandFamily {
public:
    explicit ChannelFamily(ChannelDataStore& store = channel_data());
    [[nodiscard]] std::string_view name() const override { return channel_family_name; }
    [[nodiscard]] const Command* find_command(std::string_view name) const override {
        return m_commands.find(name);
    }

private:
    CommandTable m_commands;
};

std::unique_ptr<CommandFamily> make_channel_family();

} // namespace velta::bridge
