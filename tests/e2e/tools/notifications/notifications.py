#!/usr/bin/env python3
"""A stand-in desktop notification service: owns org.freedesktop.Notifications on the session
bus of DBUS_SESSION_BUS_ADDRESS and prints every call it gets as one JSON line on standard
output ("ready" first, once the name is owned). A line "activate ID" on standard input makes it
report that the user clicked notification ID (the signal ActionInvoked with the "default"
action, then NotificationClosed with reason 2); a line "action ID KEY" reports that the user
chose the action KEY of notification ID (ActionInvoked alone)."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'


def say(value):
    print(value if isinstance(value, str) else json.dumps(value), flush=True)


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.last_id = 0

    @dbus.service.method(NAME, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return ['actions', 'body']

    @dbus.service.method(NAME, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('stand-in', 'velta tests', '1.0', '1.2')

    @dbus.service.method(NAME, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        say({'method': 'Notify', 'id': self.last_id, 'appName': str(app_name),
             'replacesId': int(replaces_id), 'summary': str(summary), 'body': str(body),
             'actions': [str(a) for a in actions]})
        return self.last_id

    @dbus.service.method(NAME, in_signature='u', out_signature='')
    def CloseNotification(self, notification_id):
        say({'method': 'CloseNotification', 'id': int(notification_id)})

    @dbus.service.signal(NAME, signature='us')
    def ActionInvoked(self, notification_id, action):
        pass

    @dbus.service.signal(NAME, signature='uu')
    def NotificationClosed(self, notification_id, reason):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Notifications(bus)
    owned = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if owned != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.stderr.write('the notification name is taken\n')
        return 1
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == 'activate':
            notification_id = dbus.UInt32(int(words[1]))
            service.ActionInvoked(notification_id, 'default')
            service.NotificationClosed(notification_id, dbus.UInt32(2))
        elif len(words) == 3 and words[0] == 'action':
            service.ActionInvoked(dbus.UInt32(int(words[1])), words[2])
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP,
                      on_input)
    say('ready')
    loop.run()
    return 0


sys.exit(main())
