/*
 * Turns the arguments of a call into values, or into failure text in one fixed frame.
 * find_argument tells a raw-bytes body (a failure) from an absent key (a null pointer).
 * channel_argument goes through required_argument, which calls find_argument, and then parses the
 * channel text.
 */
#include "bridge/command.hpp"

#include "bridge/channel.hpp"

namespace velta::bridge {

std::string invalid_args_text(std::string_view argument, std::string_view command,
                              std::string_view detail) {
    std::string text = "invalid args `";
    text.append(argument).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

Result<const nlohmann::json*> find_argument(const Invocation& call, std::string_view name) {
    if (std::holds_alternative<RawBytes>(call.body())) {
        return fail(invalid_args_text(name, call.command(),
                                      "command " + call.command() + " expected a value for key " +
                                          std::string(name) +
                                          " but the IPC call used a bytes payload"));
    }
    const auto& body = std::get<nlohmann::json>(call.body());
    if (!body.is_object()) {
        return nullptr;
    }
    auto it = body.find(name);
    if (it == body.end()) {
        return nullptr;
    }
    // Points into the call's own body, so it holds only while the call lives and its body is
    // unchanged.
    return &*it;
}

Result<std::uint32_t> channel_argument(const Invocation& call, std::string_view name) {
    // Decoding to plain JSON accepts any type, so a null gets past this step and is refused below
    // as an invalid channel value, not as a missing key.
    auto value = required_argument<nlohmann::json>(call, name);
    if (!value) {
        return std::unexpected(value.error());
    }
    std::optional<std::uint32_t> id;
    if (value->is_string()) {
        id = parse_channel_value(value->get_ref<const std::string&>());
    }
    if (!id) {
        const std::string shown =
            value->is_string() ? value->get<std::string>() : write_json_lossy(*value);
        return fail(invalid_args_text(name, call.command(),
                                      "invalid channel value `" + shown +
                                          "`, expected a string in the `" +
                                          std::string(channel_prefix) + "ID` format"));
    }
    return *id;
}

} // namespace velta::bridge
