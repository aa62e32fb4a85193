// File drops: the toolkit's drag signals fed to the host-neutral drag tracker, and what it
// decides reported to the page.

#include "host/gtk/gtk_internal.hpp"

#include <string>
#include <utility>
#include <vector>

namespace velta::host::gtk::detail {

// Safe to call with no leave waiting: zero means none. The id must be that of a live source,
// because GLib logs a critical message when asked to remove one that is gone.
void GtkHostWebview::cancel_pending_leave() {
    if (m_pending_leave != 0) {
        g_source_remove(m_pending_leave);
        m_pending_leave = 0;
    }
}

// Carries out one tracker decision. `context` and `signal` are null when the call comes from
// report_pending_leave, so a step from there must not ask for paths or finish a drop.
void GtkHostWebview::follow_drag(FileDragTracker::Step step, GtkWidget* widget,
                                 GdkDragContext* context, const char* signal, guint time) {
    if (step.cancel_leave) {
        cancel_pending_leave();
    }
    // Motion and drop pass no signal name: their handlers return TRUE, which already ends the
    // emission. The other two signals return nothing, so they have to be stopped by name to keep
    // later handlers from running.
    if (step.handled && signal != nullptr) {
        g_signal_stop_emission_by_name(widget, signal);
    }
    if (step.request_paths) {
        // The source answers through on_drag_data_received.
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    }
    // An idle source runs only once control is back in the main loop, so a drop emitted right
    // after the leave gets its chance to cancel it.
    if (step.schedule_leave && m_pending_leave == 0) {
        m_pending_leave = g_idle_add(report_pending_leave, this);
    }
    if (step.report) {
        // The queued call holds the delegate and the event but not this view, so the delegate must
        // outlive the queued work.
        DragEvent event = std::move(*step.report);
        event.window_label = m_window_label;
        WebviewDelegate& delegate = m_delegate;
        m_host.post([&delegate, event = std::move(event)] { delegate.on_drag(event); });
    }
    // Success is TRUE and delete is FALSE: the source is told not to remove its files.
    if (step.finish_drop) {
        gtk_drag_finish(context, TRUE, FALSE, time);
    }
}

namespace {

// File drags come from other programs; a drag that starts inside the page stays the page's.
bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return false;
    }
    // The list belongs to the context and is not freed here; each atom name is a fresh copy and
    // is.
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        const GCharPtr name{gdk_atom_name(GDK_POINTER_TO_ATOM(t->data))};
        if (g_strcmp0(name.get(), "text/uri-list") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

gboolean GtkHostWebview::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                        guint time, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context)) {
            return;
        }
        handled = TRUE;
        self->follow_drag(self->m_drag.motion(x, y), widget, context, nullptr, time);
        // A motion handler that returns TRUE must also give the source a status.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
    });
    return handled;
}

gboolean GtkHostWebview::report_pending_leave(gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // Cleared first, since returning G_SOURCE_REMOVE ends this source: a stale id would make
        // the step below remove it a second time or block a new leave.
        self->m_pending_leave = 0;
        self->follow_drag(self->m_drag.leave_settled(), self->m_view, nullptr, nullptr, 0);
    });
    return G_SOURCE_REMOVE;
}

void GtkHostWebview::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time,
                                   gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context)) {
            return;
        }
        // GTK sends a leave right before a drop: it is reported only if no drop follows.
        self->follow_drag(self->m_drag.leave(), widget, context, "drag-leave", time);
    });
}

gboolean GtkHostWebview::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      guint time, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context)) {
            return;
        }
        handled = TRUE;
        self->follow_drag(self->m_drag.drop(x, y), widget, context, nullptr, time);
    });
    return handled;
}

void GtkHostWebview::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint /*x*/,
                                           gint /*y*/, GtkSelectionData* selection, guint /*info*/,
                                           guint time, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context)) {
            return;
        }
        std::vector<std::string> paths;
        if (const GStrvPtr uris{gtk_selection_data_get_uris(selection)}) {
            for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
                if (const GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) {
                    paths.emplace_back(path.get());
                }
            }
        }
        self->follow_drag(self->m_drag.paths_received(std::move(paths)), widget, context,
                          "drag-data-received", time);
    });
}

} // namespace velta::host::gtk::detail
