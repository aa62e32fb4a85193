#pragma once

#include <string_view>

namespace velta::bridge {

// The command through which the page fetches a channel message too large to send inline.
inline constexpr std::string_view channel_fetch_command = "plugin:__SKIFF_CHANNEL__|fetch";

} // namespace velta::bridge
