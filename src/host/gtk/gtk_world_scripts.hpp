#pragma once

// The scripts the gtk web view injects around the page: the message handler bound to the
// sending document, and the permission words. Their texts, the script world they run in and the
// names of their handlers and events. Pure.

#include <string>

namespace velta::host::gtk::detail {

// The page's messages reach the shell through a script world of the shell's own. A page cannot
// read or replace what runs there, and the world's forwarding script runs in the top frame
// only, so a message carries the address of the document that sent it, read at the moment it
// was sent.
inline constexpr const char* bridge_world = "velta-bridge";
inline constexpr const char* message_event = "velta-ipc-message";

// The message handler, in the shell's own world, through which documents say that they ask for
// a permission, and the event that carries the word there.
inline constexpr const char* asking_handler = "asking";
inline constexpr const char* asking_event = "velta-asking";

// Main world, top frame: the message-handler object `handler` the page's scripts post to.
std::string main_world_handler_script(const std::string& handler);
// The shell's world, top frame: forwards each message to `handler` with the sending document.
std::string bridge_world_script(const std::string& handler);
// Main world, every frame: the calls that make the engine ask for a permission say so.
std::string main_world_asking_script();
// The shell's world, every frame: passes each word on with its document's origin.
std::string world_asking_script();

} // namespace velta::host::gtk::detail
