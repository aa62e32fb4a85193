/*
 * Registers the commands with which a page creates an image and reads its pixels and size back.
 * `new` stores the image in the calling web view's resource table and answers its id; `rgba` and
 * `size` take that id and look it up in the table of whichever web view calls them. The two
 * decoding commands answer with a fixed refusal and read no arguments.
 */
#include "commands/image_family.hpp"

#include "bridge/arguments.hpp"
#include "commands/image.hpp"

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;

// `rgba`: the pixels, a byte array.
Result<std::vector<std::uint8_t>> rgba_argument(const Invocation& call) {
    auto rgba = bridge::required_argument<nlohmann::json>(call, "rgba");
    if (!rgba) {
        return failure_of(rgba);
    }
    // The decoder's message says only what is wrong with the value, so it is wrapped in the frame
    // that names the argument and the command.
    auto bytes = decode_byte_array(*rgba);
    if (!bytes) {
        return fail(bridge::invalid_args_text("rgba", call.command(), bytes.error().message));
    }
    return bytes;
}

// The image under the call's `rid` in the calling web view's table.
Result<std::shared_ptr<const Image>> image_of_call(bridge::ShellServices& shell,
                                                   const Invocation& call) {
    auto id = bridge::required_argument<bridge::ResourceId>(call, "rid");
    if (!id) {
        return failure_of(id);
    }
    return find_image(shell.resources().webview(call.webview_label()), *id);
}

} // namespace

// The handlers that capture `this` reach the shell through `m_shell`, so the family must stay
// alive and at the same address for as long as its command table can run them.
ImageFamily::ImageFamily(bridge::ShellServices& shell) : m_shell(shell) {
    using bridge::RunMode;
    m_commands
        .add("new", RunMode::immediate,
             [this](Invocation& call) -> BridgeAnswer {
                 // The results come back in the order of the readers, so the names unpacked below
                 // must follow the same order: bytes, width, height.
                 auto args = bridge::read_arguments(call, rgba_argument,
                                                    bridge::arg<std::uint32_t>("width"),
                                                    bridge::arg<std::uint32_t>("height"));
                 if (!args) {
                     return failure_of(args);
                 }
                 auto& [bytes, width, height] = *args;
                 auto image = std::make_shared<Image>(width, height, std::move(bytes));
                 auto id =
                     m_shell.resources().webview(call.webview_label()).try_add(std::move(image));
                 if (!id) {
                     return failure_of(id);
                 }
                 return BridgeAnswer::json(*id);
             })
        .add("from_bytes", RunMode::immediate,
             [](Invocation&) { return BridgeAnswer::failure(image_decoding_refusal); })
        .add("from_path", RunMode::immediate,
             [](Invocation&) { return BridgeAnswer::failure(image_decoding_refusal); })
        .add("rgba", RunMode::immediate,
             [this](Invocation& call) -> BridgeAnswer {
                 auto image = image_of_call(m_shell, call);
                 if (!image) {
                     return failure_of(image);
                 }
                 // This reference and the view made from it point into the image's own buffer; the
                 // local `image` pointer keeps that buffer alive until the answer text is built.
                 const auto& rgba = (*image)->rgba();
                 return BridgeAnswer::json_text(bridge::byte_array_text(
                     std::string_view(reinterpret_cast<const char*>(rgba.data()), rgba.size())));
             })
        .add("size", RunMode::immediate, [this](Invocation& call) -> BridgeAnswer {
            auto image = image_of_call(m_shell, call);
            if (!image) {
                return failure_of(image);
            }
            // An ordered object keeps insertion order, so a 16 by 8 image answers
            // `{"width":16,"height":8}`; the plain JSON type would sort the keys and put `height`
            // first.
            nlohmann::ordered_json size;
            size["width"] = (*image)->width();
            size["height"] = (*image)->height();
            return BridgeAnswer::json_text(size.dump());
        });
}

std::unique_ptr<bridge::CommandFamily> make_image_family(bridge::ShellServices& shell) {
    return std::make_unique<ImageFamily>(shell);
}

} // namespace velta::commands
