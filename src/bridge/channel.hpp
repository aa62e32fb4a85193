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
#include <map>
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

// Who a parked body is for: the web view and the origin (location.origin) of the document whose
// call made the channel, and that web view's document at the time (see
// ChannelDataStore::document).
struct ChannelDataOwner {
    std::string webview_label;
    std::string origin;
    std::uint64_t document = 0;
};

// Bodies waiting for the page to fetch them, by data id. Each belongs to the web view and origin
// of the call that made its channel: a fetch from anywhere else finds nothing. A committed
// navigation of a web view drops its bodies, since the document they were for is gone. Any
// thread; the lock is held for one lookup or change.
class ChannelDataStore {
public:
    // The web view's current document: a number that changes with each committed navigation.
    [[nodiscard]] std::uint64_t document(std::string_view webview_label) const;
    // Parks `body` under the next data id and returns the id; nullopt, keeping nothing, when the
    // owner's web view has committed a navigation since `owner.document`.
    std::optional<std::uint32_t> store(const ChannelDataOwner& owner, BridgeAnswer body);
    // Removes and returns the body parked under `id` for this web view and origin; nullopt when
    // there is none (never stored, fetched, dropped, or parked for another web view or origin,
    // which stays parked).
    std::optional<BridgeAnswer> take(std::uint32_t id, std::string_view webview_label,
                                     std::string_view origin);
    // A navigation of the web view committed: its parked bodies are dropped, and bodies for its
    // earlier documents are no longer kept.
    void navigation_committed(std::string_view webview_label);
    [[nodiscard]] std::size_t size() const;

private:
    struct Entry {
        std::string webview_label;
        std::string origin;
        BridgeAnswer body;
    };

    std::atomic<std::uint32_t> m_next_id{0};
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint32_t, Entry> m_bodies;
    std::map<std::string, std::uint64_t, std::less<>> m_documents;
};

// The one table of the process.
ChannelDataStore& channel_data();

// The shell's end of one page channel. Any thread; the message index is atomic. Letting go of
// the channel (destroying it, or close()) sends the end message, whose index is the number of
// messages sent. Hold it in a shared_ptr when several owners send on it. Every script it sends
// runs only in a document of the origin of the call that made it.
class Channel {
public:
    // A channel back to the document that made `call`.
    Channel(std::uint32_t id, const Invocation& call, ChannelDataStore& store = channel_data());
    // A channel whose scripts go to `scripts`, for a document of `origin` in the web view
    // `webview_label`.
    Channel(std::uint32_t id, ScriptSink scripts, std::string webview_label, std::string origin,
            ChannelDataStore& store = channel_data());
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
    ChannelDataOwner m_owner;
    std::atomic<std::uint32_t> m_next_index{0};
    std::atomic<bool> m_closed{false};
};

// The family that serves "fetch", registered under channel_family_name.
class ChannelFamily final : public TableFamily {
public:
    explicit ChannelFamily(ChannelDataStore& store = channel_data());
    [[nodiscard]] std::string_view name() const override { return channel_family_name; }
    // A committed navigation drops what was parked for the web view's earlier documents.
    void on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                      const std::string& url) override;

private:
    ChannelDataStore& m_store;
};

std::unique_ptr<CommandFamily> make_channel_family();

} // namespace velta::bridge
