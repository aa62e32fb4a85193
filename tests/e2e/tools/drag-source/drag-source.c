/* A file drag source (and a drop target to test it with) for the end-to-end tests.
 *
 *   drag-source source X Y URI...   a small window at X,Y; dragging from it offers the URIs
 *                                   as text/uri-list; it exits once the drag ends
 *   drag-source target X Y          a window at X,Y that accepts text/uri-list drops
 *
 * Both print one event per line on standard output: "ready <window id>" once the window is on
 * screen, then (source) "begin", "data-get", "failed <result>", "end", or (target) "motion",
 * "leave", "drop", "uri <uri>", "received <count>". The target also prints "button <n> <x> <y>"
 * (window coordinates) and "key <name>" for the presses it gets, which lets the harness check its
 * keyboard and mouse helpers. A watchdog ends either after a minute so a
 * test that dies mid-drag leaves nothing behind. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gchar** offered_uris;

static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

static gboolean on_mapped(GtkWidget* window, GdkEvent* event, gpointer data) {
    (void)event;
    (void)data;
    say("ready %lu", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    return FALSE;
}

static void on_drag_begin(GtkWidget* w, GdkDragContext* c, gpointer d) {
    (void)w;
    (void)c;
    (void)d;
    say("begin");
}

static void on_drag_data_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* selection,
                             guint info, guint time, gpointer d) {
    (void)w;
    (void)c;
    (void)info;
    (void)time;
    (void)d;
    say("data-get");
    gtk_selection_data_set_uris(selection, offered_uris);
}

static gboolean on_drag_failed(GtkWidget* w, GdkDragContext* c, GtkDragResult result, gpointer d) {
    (void)w;
    (void)c;
    (void)d;
    say("failed %d", (int)result);
    return TRUE; /* no snap-back animation: the test wants the drag over at once */
}

static gboolean quit_soon(gpointer data) {
    (void)data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static void on_drag_end(GtkWidget* w, GdkDragContext* c, gpointer d) {
    (void)w;
    (void)c;
    (void)d;
    say("end");
    /* Stay a moment so the target can still ask for the data it was promised. */
    g_timeout_add(500, quit_soon, NULL);
}

static gboolean on_drag_motion(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time,
                               gpointer d) {
    (void)w;
    (void)x;
    (void)y;
    (void)d;
    static gboolean said;
    if (!said) {
        say("motion");
        said = TRUE;
    }
    gdk_drag_status(c, GDK_ACTION_COPY, time);
    return TRUE;
}

static void on_drag_leave(GtkWidget* w, GdkDragContext* c, guint time, gpointer d) {
    (void)w;
    (void)c;
    (void)time;
    (void)d;
    say("leave");
}

static gboolean on_drag_drop(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time,
                             gpointer d) {
    (void)x;
    (void)y;
    (void)d;
    say("drop");
    gtk_drag_get_data(w, c, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

static void on_drag_data_received(GtkWidget* w, GdkDragContext* c, gint x, gint y,
                                  GtkSelectionData* selection, guint info, guint time, gpointer d) {
    (void)w;
    (void)x;
    (void)y;
    (void)info;
    (void)d;
    gchar** uris = gtk_selection_data_get_uris(selection);
    int count = 0;
    for (gchar** u = uris; u && *u; ++u, ++count)
        say("uri %s", *u);
    say("received %d", count);
    g_strfreev(uris);
    gtk_drag_finish(c, count > 0, FALSE, time);
}

static gboolean on_button_press(GtkWidget* w, GdkEventButton* event, gpointer d) {
    (void)w;
    (void)d;
    if (event->type == GDK_BUTTON_PRESS)
        say("button %u %d %d", event->button, (int)event->x, (int)event->y);
    return TRUE;
}

static gboolean on_key_press(GtkWidget* w, GdkEventKey* event, gpointer d) {
    (void)w;
    (void)d;
    say("key %s", gdk_keyval_name(event->keyval));
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4 || (strcmp(argv[1], "source") != 0 && strcmp(argv[1], "target") != 0)) {
        fprintf(stderr, "usage: %s source X Y URI... | target X Y\n", argv[0]);
        return 2;
    }
    const gboolean source = strcmp(argv[1], "source") == 0;
    const int x = atoi(argv[2]);
    const int y = atoi(argv[3]);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), source ? "drag-source" : "drop-target");
    gtk_window_set_default_size(GTK_WINDOW(window), source ? 120 : 300, source ? 80 : 200);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_move(GTK_WINDOW(window), x, y);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new(source ? "drag me" : "drop here"));
    gtk_container_add(GTK_CONTAINER(window), area);

    GtkTargetEntry uri_list = {(gchar*)"text/uri-list", 0, 0};
    if (source) {
        offered_uris = g_new0(gchar*, (gsize)(argc - 4 + 1));
        for (int i = 4; i < argc; ++i)
            offered_uris[i - 4] = argv[i];
        gtk_drag_source_set(area, GDK_BUTTON1_MASK, &uri_list, 1,
                            GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
        g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), NULL);
        g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
        g_signal_connect(area, "drag-failed", G_CALLBACK(on_drag_failed), NULL);
        g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), NULL);
    } else {
        gtk_drag_dest_set(area, 0, &uri_list, 1, GDK_ACTION_COPY);
        g_signal_connect(area, "drag-motion", G_CALLBACK(on_drag_motion), NULL);
        g_signal_connect(area, "drag-leave", G_CALLBACK(on_drag_leave), NULL);
        g_signal_connect(area, "drag-drop", G_CALLBACK(on_drag_drop), NULL);
        g_signal_connect(area, "drag-data-received", G_CALLBACK(on_drag_data_received), NULL);
        g_signal_connect(area, "button-press-event", G_CALLBACK(on_button_press), NULL);
        g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), NULL);
    }

    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_timeout_add_seconds(60, quit_soon, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
