/*
 * Streams messages from a command to a page callback and keeps those too large for script text
 * until the page collects them. Channel::send numbers each message, then either writes it into a
 * script or parks it in the ChannelDataStore and sends a script that calls the fetch command,
 * which ChannelFamily answers from its store. Both sides must use the same store. A fetch can
 * finish after a later inline message has arrived, so every message carries its index.
 */
#include "bridge/channel.hpp"

namespace velta::bridge {

// "__CHANNEL__:7" gives 7, while a bare "7" gives nullopt because the prefix is required.
std::optional<std::uint32_t> parse_channel_value(std::string_view value) {
    if (!value.starts_with(channel_prefix)) {
        return std::nullopt;
    }
    return parse_u32_decimal(value.substr(channel_prefix.size()));
}

std::uint64_t ChannelDataStore::document(std::string_view webview_label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_documents.find(webview_label);
    // A web view with no recorded navigation reads as 0, the same value that store assumes for it,
    // so a channel made before the first one can still park data.
    return it == m_documents.end() ? 0 : it->second;
}

std::optional<std::uint32_t> ChannelDataStore::store(const ChannelDataOwner& owner,
                                                     BridgeAnswer body) {
    std::lock_guard lock(m_mutex);
    auto document = m_documents.find(owner.webview_label);
    // A channel made in document 3 is turned away once its web view has reached document 4. The
    // test and the insertion share one lock, so a navigation cannot fall between them and leave a
    // stale body behind.
    if ((document == m_documents.end() ? 0 : document->second) != owner.document) {
        return std::nullopt;
    }
    const std::uint32_t id = m_next_id.fetch_add(1, std::memory_order_relaxed);
    m_bodies.insert_or_assign(id, Entry{owner.webview_label, owner.origin, std::move(body)});
    return id;
}

std::optional<BridgeAnswer> ChannelDataStore::take(std::uint32_t id, std::string_view webview_label,
                                                   std::string_view origin) {
    std::lock_guard lock(m_mutex);
    auto it = m_bodies.find(id);
    if (it == m_bodies.end() || it->second.webview_label != webview_label ||
        it->second.origin != origin) {
        return std::nullopt;
    }
    // The body must be moved out before erase destroys its entry. Removing it means that an id can
    // be fetched once only.
    BridgeAnswer body = std::move(it->second.body);
    m_bodies.erase(it);
    return body;
}

void ChannelDataStore::navigation_committed(std::string_view webview_label) {
    std::lock_guard lock(m_mutex);
    auto document = m_documents.find(webview_label);
    if (document == m_documents.end()) {
        document = m_documents.emplace(std::string(webview_label), 0).first;
    }
    ++document->second;
    // take compares web view and origin but not the document number, so without this removal a new
    // page of the same origin could still collect bodies meant for the old one.
    std::erase_if(m_bodies,
                  [&](const auto& entry) { return entry.second.webview_label == webview_label; });
}

std::size_t ChannelDataStore::size() const {
    std::lock_guard lock(m_mutex);
    return m_bodies.size();
}

ChannelDataStore& channel_data() {
    // Built on first use, with initialisation that C++ makes thread-safe. It is destroyed at
    // program exit, so channels that refer to it must be gone by then.
    static ChannelDataStore store;
    return store;
}

Channel::Channel(std::uint32_t id, const Invocation& call, ChannelDataStore& store)
    : Channel(id, call.scripts(), call.webview_label(), call.request().document_origin, store) {}

Channel::Channel(std::uint32_t id, ScriptSink scripts, std::string webview_label,
                 std::string origin, ChannelDataStore& store)
    : m_id(id), m_scripts(std::move(scripts)),
      m_store(store), m_owner{.webview_label = std::move(webview_label),
                              .origin = std::move(origin)} {
    // Ties the channel to the document that is current at construction; later sends do not read
    // the number again. The label is taken from m_owner because the parameter has been moved from.
    m_owner.document = m_store.document(m_owner.webview_label);
}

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
    // The index is taken before the way of sending is chosen, so inline and fetched messages share
    // one sequence.
    const std::uint32_t index = m_next_index.fetch_add(1, std::memory_order_relaxed);
    const std::string index_text = std::to_string(index);
    const bool raw = message.kind() == BridgeAnswer::Kind::raw;
    // The limit is exclusive: 8191 bytes of JSON go inline and 8192 are parked.
    if (message.kind() == BridgeAnswer::Kind::json &&
        message.data().size() < channel_inline_json_limit) {
        m_scripts(
            run_callback_script(m_owner.origin, m_id,
                                "{ message: " + message.data() + ", index: " + index_text + " }"));
        return;
    }
    if (raw && message.data().size() < channel_inline_raw_limit) {
        m_scripts(run_callback_script(m_owner.origin, m_id,
                                      "{ message: new Uint8Array(" +
                                          byte_array_text(message.data()) +
                                          ").buffer, index: " + index_text + " }"));
        return;
    }
    // A value that could not be written as JSON is a failure answer; it still travels
    // through a fetch, which rejects with its text.
    const auto data_id = m_store.store(m_owner, std::move(message));
    if (!data_id) {
        return; // the document it was for is gone
    }
    // For data id 5, channel 7 and index 2, the page invokes the fetch command with "5" in the id
    // header, then calls runCallback(7, { message: response, index: 2 }). The origin guard
    // encloses the whole script.
    std::string script = origin_guard_opening(m_owner.origin);
    script.append(" window.__SKIFF_INTERNALS__.invoke('")
        .append(channel_fetch_command)
        .append("', null, { headers: { '")
        .append(channel_id_header)
        .append("': '")
        .append(std::to_string(*data_id))
        .append("' } }).then((response) => window.__SKIFF_INTERNALS__.runCallback(")
        .append(std::to_string(m_id))
        .append(", { message: response, index: ")
        .append(index_text)
        .append(" })).catch(console.error)")
        .append(origin_guard_closing);
    m_scripts(std::move(script));
}

void Channel::close() {
    // The exchange lets one caller through, so an explicit close followed by the destructor, or
    // two threads closing at once, still sends a single end message.
    if (m_closed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // After messages 0, 1 and 2 the end message carries index 3, from which the page can tell that
    // a fetched message is still on its way.
    const std::uint32_t sent = m_next_index.load(std::memory_order_acquire);
    m_scripts(run_callback_script(m_owner.origin, m_id,
                                  "{ end: true, index: " + std::to_string(sent) + " }"));
}

ChannelFamily::ChannelFamily(ChannelDataStore& store) : m_store(store) {
    // Captures the store itself and not the constructor's parameter, so the handler stays valid
    // for as long as the store does.
    m_commands.add("fetch", RunMode::immediate, [&store](Invocation& call) {
        auto header = host::find_header(call.request().headers, channel_id_header);
        std::optional<std::uint32_t> id;
        if (header && is_header_text(*header)) {
            id = parse_u32_decimal(*header);
        }
        if (!id) {
            return BridgeAnswer::failure("missing channel id header");
        }
        auto body = store.take(*id, call.webview_label(), call.request().document_origin);
        if (!body) {
            // An id that was never issued, was already fetched or belongs to another page gets
            // this same answer.
            return BridgeAnswer::failure("data not found");
        }
        return std::move(*body);
    });
}

void ChannelFamily::on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                                 const std::string& /*url*/) {
    // Acting at the finish of a load would also drop bodies that the new document's own channels
    // had parked meanwhile.
    if (kind == host::PageLoadKind::started) {
        m_store.navigation_committed(webview_label);
    }
}

std::unique_ptr<CommandFamily> make_channel_family() {
    return std::make_unique<ChannelFamily>();
}

} // namespace velta::bridge
