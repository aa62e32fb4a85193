/* A stand-in for the desktop's file manager on a (private) session bus: owns
 * org.freedesktop.FileManager1 and prints each ShowItems call it receives as one JSON line,
 *
 *   {"method":"ShowItems","uris":["file:///a","file:///b"],"startupId":""}
 *
 * after printing "ready <pid>" once the name is owned. With "--refuse TEXT" it answers every
 * call with the error org.freedesktop.DBus.Error.Failed and that text. Runs until killed.
 *
 * Build: cc -std=c11 -o file-manager file-manager.c $(pkg-config --cflags --libs dbus-1)
 */
#include <dbus/dbus.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void print_json_string(const char *text) {
    putchar('"');
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') {
            printf("\\%c", *p);
        } else if (*p < 0x20) {
            printf("\\u%04x", *p);
        } else {
            putchar(*p);
        }
    }
    putchar('"');
}

/* Prints the call and answers 1, or answers 0 when its arguments are not (as, s). */
static int print_show_items(DBusMessage *message) {
    DBusMessageIter args;
    if (!dbus_message_iter_init(message, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&args) != DBUS_TYPE_STRING) {
        return 0;
    }
    DBusMessageIter uris;
    dbus_message_iter_recurse(&args, &uris);
    printf("{\"method\":\"ShowItems\",\"uris\":[");
    int first = 1;
    while (dbus_message_iter_get_arg_type(&uris) == DBUS_TYPE_STRING) {
        const char *uri = NULL;
        dbus_message_iter_get_basic(&uris, &uri);
        if (!first) {
            putchar(',');
        }
        first = 0;
        print_json_string(uri);
        dbus_message_iter_next(&uris);
    }
    printf("],\"startupId\":");
    const char *startup = NULL;
    if (dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&args, &startup);
        print_json_string(startup);
    } else {
        printf("null");
    }
    printf("}\n");
    fflush(stdout);
    return 1;
}

int main(int argc, char **argv) {
    const char *refusal = NULL;
    if (argc == 3 && strcmp(argv[1], "--refuse") == 0) {
        refusal = argv[2];
    } else if (argc != 1) {
        fprintf(stderr, "usage: %s [--refuse TEXT]\n", argv[0]);
        return 2;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus == NULL) {
        fprintf(stderr, "no session bus: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(bus, TRUE);
    int owned = dbus_bus_request_name(bus, "org.freedesktop.FileManager1",
                                      DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        fprintf(stderr, "cannot own the name: %s\n", error.message ? error.message : "taken");
        return 1;
    }
    printf("ready %ld\n", (long)getpid());
    fflush(stdout);
    while (dbus_connection_read_write(bus, -1)) {
        DBusMessage *message;
        while ((message = dbus_connection_pop_message(bus)) != NULL) {
            if (dbus_message_is_method_call(message, "org.freedesktop.FileManager1", "ShowItems")) {
                DBusMessage *reply;
                if (!print_show_items(message)) {
                    reply = dbus_message_new_error(message, DBUS_ERROR_INVALID_ARGS,
                                                   "ShowItems takes (as, s)");
                } else if (refusal != NULL) {
                    reply = dbus_message_new_error(message, DBUS_ERROR_FAILED, refusal);
                } else {
                    reply = dbus_message_new_method_return(message);
                }
                dbus_connection_send(bus, reply, NULL);
                dbus_connection_flush(bus);
                dbus_message_unref(reply);
            }
            dbus_message_unref(message);
        }
    }
    return 0;
}
