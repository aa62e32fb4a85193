/*
 * Keeps the map from label to native window in step with what the host reports, and tells the
 * listeners. Closing takes two passes through handle(): an unheld close_requested calls destroy()
 * on the window but leaves its entry in place, and the later `destroyed` event removes the entry
 * and may run the empty handler. The mutex guards only the map, and is released before any
 * listener, handler or host call, since these may call back into the manager and the mutex is not
 * recursive.
 */
#include "host/window_manager.hpp"

#include "support/main_thread.hpp"

namespace velta::host {

WindowSpec window_spec_from(const config::WindowSettings& s) {
    WindowSpec spec;
    spec.label = s.label;
    spec.title = s.title;
    spec.width = s.width;
    spec.height = s.height;
    spec.x = s.x;
    spec.y = s.y;
    spec.min_width = s.min_width;
    spec.min_height = s.min_height;
    spec.max_width = s.max_width;
    spec.max_height = s.max_height;
    spec.resizable = s.resizable;
    spec.maximizable = s.maximizable;
    spec.minimizable = s.minimizable;
    spec.closable = s.closable;
    spec.fullscreen = s.fullscreen;
    spec.maximized = s.maximized;
    spec.visible = s.visible;
    spec.focus = s.focus;
    spec.focusable = s.focusable;
    spec.decorations = s.decorations;
    spec.transparent = s.transparent;
    spec.always_on_top = s.always_on_top;
    spec.always_on_bottom = s.always_on_bottom;
    spec.visible_on_all_workspaces = s.visible_on_all_workspaces;
    spec.content_protected = s.content_protected;
    spec.skip_taskbar = s.skip_taskbar;
    spec.shadow = s.shadow;
    spec.drag_drop_enabled = s.drag_drop_enabled;
    // With no theme in the settings, the spec keeps its own default; the same holds for the
    // background colour below.
    if (s.theme) {
        spec.theme = *s.theme == config::Theme::dark ? Theme::dark : Theme::light;
    }
    switch (s.title_bar_style) {
    case config::TitleBarStyle::visible:
        spec.title_bar_style = TitleBarStyle::visible;
        break;
    case config::TitleBarStyle::transparent:
        spec.title_bar_style = TitleBarStyle::transparent;
        break;
    case config::TitleBarStyle::overlay:
        spec.title_bar_style = TitleBarStyle::overlay;
        break;
    }
    spec.hidden_title = s.hidden_title;
    if (s.background_color) {
        spec.background_rgba = config::packed_rgba(*s.background_color);
    }
    return spec;
}

WindowManager::WindowManager(Host& host) : m_host(host) {}

Result<Window*> WindowManager::create(const config::WindowSettings& settings) {
    VELTA_ASSERT_MAIN_THREAD();
    {
        // The label check still holds after the lock is released, because the store changes only
        // on the main thread, in create() and handle().
        std::lock_guard lock(m_mutex);
        if (m_store.contains(settings.label)) {
            return fail("a window with label `" + settings.label + "` already exists");
        }
    }
    auto window = m_host.create_window(window_spec_from(settings));
    // The host's error is passed on as it came; nothing was stored and no `created` event goes
    // out.
    if (!window) {
        return window;
    }
    {
        std::lock_guard lock(m_mutex);
        // Stored before `created` is emitted, so a listener can already find() the window.
        m_store.emplace(settings.label, *window);
    }
    WindowEvent created;
    created.label = settings.label;
    created.kind = WindowEventKind::created;
    emit(created);
    return window;
}

void WindowManager::handle(const WindowEvent& event) {
    VELTA_ASSERT_MAIN_THREAD();
    switch (event.kind) {
    case WindowEventKind::close_requested: {
        // The event is emitted whether or not the close goes ahead; a page that listens for it
        // keeps the window open and decides itself.
        emit(event);
        // With no close hold set, nothing holds the window and the close goes ahead.
        const bool held = m_close_hold && m_close_hold(event.label);
        if (!held) {
            // Looked up only now, after the listeners and the hold have run, so a window that left
            // the store meanwhile is not touched.
            if (Window* window = find(event.label)) {
                window->destroy();
            }
        }
        return;
    }
    case WindowEventKind::destroyed: {
        bool now_empty = false;
        {
            std::lock_guard lock(m_mutex);
            // Erased before the event goes out: listeners to `destroyed` no longer see the label
            // in labels() or find().
            if (m_store.erase(event.label) == 0) {
                return; // already gone: report it once
            }
            // Noted under the same lock as the erase; the empty handler runs last, once every
            // listener has heard of the destroyed window.
            now_empty = m_store.empty();
        }
        emit(event);
        if (now_empty && m_on_empty) {
            m_on_empty();
        }
        return;
    }
    default:
        break;
    }
    // Other events for a label not in the store, such as one that arrives after `destroyed`, are
    // dropped.
    std::unique_lock lock(m_mutex);
    const bool known = m_store.contains(event.label);
    lock.unlock();
    if (known) {
        emit(event);
    }
}

void WindowManager::request_close(const std::string& label) {
    VELTA_ASSERT_MAIN_THREAD();
    // handle() emits close_requested without checking the label, so an unknown one has to be
    // stopped here.
    if (find(label) == nullptr) {
        return;
    }
    WindowEvent event;
    event.label = label;
    event.kind = WindowEventKind::close_requested;
    handle(event);
}

std::vector<std::string> WindowManager::labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_store.size());
    // The map iterates in key order, which gives the sorted result; the labels are copied so the
    // caller can use them without the lock.
    for (const auto& [label, window] : m_store) {
        out.push_back(label);
    }
    return out;
}

Window* WindowManager::find(const std::string& label) const {
    VELTA_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_mutex);
    auto it = m_store.find(label);
    return it == m_store.end() ? nullptr : it->second;
}

bool WindowManager::empty() const {
    std::lock_guard lock(m_mutex);
    return m_store.empty();
}

void WindowManager::emit(const WindowEvent& event) {
    // Listeners run in the order they were added. One must not call add_listener from here, as
    // growing the vector would invalidate this loop.
    for (const auto& listener : m_listeners) {
        listener(event);
    }
}

} // namespace velta::host
