#include "bridge/channel.hpp"

namespace velta::bridge {

std::optional<std::uint32_t> parse_channel_value(std::string_view value) {
    if (!value.starts_with(channel_prefix)) {
        return std::nullopt;
    }
    return parse_u32_decimal(value.substr(channel_prefix.size()));
}

std::uint32_t ChannelDataStore::store(BridgeAnswer body) {
    const std::uint32_t id = m_next_id.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_bodies.insert_or_assign(id, std::move(body));
    return id;
}

std::optional<BridgeAnswer> ChannelDataStore::take(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    auto node = m_bodies.extract(id);
    if (node.empty()) {
        return std::nullopt;
    }
    return std::move(node.mapped());
}

std::size_t ChannelDataStore::size() const {
    std::lock_guard lock(m_mutex);
    return m_bodies.size();
}

ChannelDataStore& channel_data() {
    static ChannelDataStore store;
    return store;
}

Channel::Channel(std::uint32_t id, ScriptSink scripts, ChannelDataStore& store)
    : m_id(id), m_scripts(std::move(scripts)), m_store(store) {}

Channel::~Channel() {
    close();
}

void Channel::send_json_text(std::string json_text) {
    send(BridgeAnswer::json_text(std::move(json_text)));
}

void Channel::send_json(const nlohmann::json& value) {
    send(BridgeAnswer::json(value));
}

void Channel::send_raw(std::string bytes) {
    send(BridgeAnswer::raw(std::move(bytes)));
}

void Channel::send(BridgeAnswer message) {
    if (m_closed.load(std::memory_order_acquire)) {
        return;
    }
    const std::uint32_t index = m_next_index.fetch_add(1, std::memory_order_relaxed);
    const std::string index_text = std::to_string(index);
    const bool raw = message.kind() == BridgeAnswer::Kind::raw;
    if (message.kind() == BridgeAnswer::Kind::json &&
        message.data().size() < channel_inline_json_limit) {
        m_scripts(run_callback_script(m_id, "{ message: " + message.data() +
                                                ", index: " + index_text + " }"));
        return;
    }
    if (raw && message.data().size() < channel_inline_raw_limit) {
        m_scripts(run_callback_script(m_id, "{ message: new Uint8Array(" +
                                                byte_array_text(message.data()) +
                                                ").buffer, index: " + index_text + " }"));
        return;
    }
    // A value that could not be written as JSON is a failure answer; it still travels
    // through a fetch, which rejects with its text.
    const std::uint32_t data_id = m_store.store(std::move(message));
    std::string script = "window.__SKIFF_INTERNALS__.invoke('";
    script.append(channel_fetch_command)
        .append("', null, { headers: { '")
        .append(channel_id_header)
        .append("': '")
        .append(std::to_string(data_id))
        .append("' } }).then((response) => window.__SKIFF_INTERNALS__.runCallback(")
        .append(std::to_string(m_id))
        .append(", { message: response, index: ")
        .append(index_text)
        .append(" })).catch(console.error)");
    m_scripts(std::move(script));
}

void Channel::close() {
    if (m_closed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::uint32_t sent = m_next_index.load(std::memory_order_acquire);
    m_scripts(run_callback_script(m_id, "{ end: true, index: " + std::to_string(sent) + " }"));
}

ChannelFamily::ChannelFamily(ChannelDataStore& store) {
    m_commands.add("fetch", RunMode::immediate, [&store](Invocation& call) {
        auto header = host::find_header(call.request().headers, channel_id_header);
        std::optional<std::uint32_t> id;
        if (header && is_header_text(*header)) {
            id = parse_u32_decimal(*header);
        }
        if (!id) {
            return BridgeAnswer::failure("missing channel id header");
        }
        auto body = store.take(*id);
        if (!body) {
            return BridgeAnswer::failure("data not found");
        }
        return std::move(*body);
    });
}

std::unique_ptr<CommandFamily> make_channel_family() {
    return std::make_unique<ChannelFamily>();
}

} // namespace velta::bridge
