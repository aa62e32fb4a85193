// The page's context menu (items that would do nothing here taken out, "Open Link in Browser"
// put in) and desktop notifications, whose click brings the window forward.

#include "host/gtk/gtk_internal.hpp"

#include <optional>
#include <string>

namespace velta::host::gtk::detail {

namespace {

// Menu items for what is refused here anyway (new windows, downloads, the inspector): choosing
// one would do nothing.
bool useless_here(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        return true;
    default:
        return false;
    }
}

// Separators left at either end or next to each other once items went.
void tidy_separators(WebKitContextMenu* menu) {
    bool previous_separator = true; // a separator first is dropped too
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
        if (separator && previous_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_separator = separator;
        ++i;
    }
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last) != FALSE) {
            webkit_context_menu_remove(menu, last);
        }
    }
}

// What a context-menu or notification action needs once the user chooses it: the web view is
// found again by its window's label, since it may be gone by then.
struct ViewRef {
    GtkHost* host;
    std::string window_label;

    [[nodiscard]] GtkHostWindow* window() const { return host->find_window(window_label); }
};

struct BrowserOpen {
    ViewRef view;
    std::string document_url;
    std::string link_url;
};

void on_browser_open_chosen(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
    guarded([&] {
        const auto* open = static_cast<const BrowserOpen*>(data);
        GtkHostWindow* window = open->view.window();
        auto* webview =
            window != nullptr ? static_cast<GtkHostWebview*>(window->webview()) : nullptr;
        if (webview == nullptr) {
            return;
        }
        webview->delegate().on_browser_open(webview->label(), open->document_url, open->link_url);
    });
}

void on_notification_clicked(WebKitNotification* /*notification*/, gpointer data) {
    guarded([&] {
        const auto* view = static_cast<const ViewRef*>(data);
        if (GtkHostWindow* window = view->window()) {
            window->focus();
        }
    });
}

} // namespace

gboolean GtkHostWebview::on_show_notification(WebKitWebView* /*view*/,
                                              WebKitNotification* notification, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // The engine shows it on the desktop; a click on it brings the window forward.
        g_signal_connect_data(
            notification, "clicked", G_CALLBACK(on_notification_clicked),
            new ViewRef{&self->m_host, self->m_window_label},
            [](gpointer view, GClosure* /*closure*/) { delete static_cast<ViewRef*>(view); },
            G_CONNECT_DEFAULT);
    });
    return FALSE;
}

gboolean GtkHostWebview::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu,
                                         GdkEvent* /*event*/, WebKitHitTestResult* hit,
                                         gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // Where the first dropped item was: the browser item takes its place.
        std::optional<guint> slot;
        for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
            WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
            if (useless_here(webkit_context_menu_item_get_stock_action(item))) {
                slot = slot.value_or(i);
                webkit_context_menu_remove(menu, item);
                continue;
            }
            ++i;
        }
        const char* link = webkit_hit_test_result_context_is_link(hit) != FALSE
                               ? webkit_hit_test_result_get_link_uri(hit)
                               : nullptr;
        if (link != nullptr && self->m_delegate.offers_browser_open(link)) {
            const char* uri = webkit_web_view_get_uri(view);
            // The menu item holds the action from here on.
            const GObjectPtr<GSimpleAction> action{
                g_simple_action_new("open-link-in-browser", nullptr)};
            g_signal_connect_data(
                action.get(), "activate", G_CALLBACK(on_browser_open_chosen),
                new BrowserOpen{.view = {&self->m_host, self->m_window_label},
                                .document_url = uri != nullptr ? uri : "",
                                .link_url = link},
                [](gpointer open, GClosure* /*closure*/) {
                    delete static_cast<BrowserOpen*>(open);
                },
                G_CONNECT_DEFAULT);
            WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
                G_ACTION(action.get()), "Open Link in Browser", nullptr);
            webkit_context_menu_insert(menu, item, slot ? static_cast<gint>(*slot) : 0);
        }
        tidy_separators(menu);
        // Nothing left: no menu rather than an empty one.
        handled = webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
    });
    return handled;
}

} // namespace velta::host::gtk::detail
