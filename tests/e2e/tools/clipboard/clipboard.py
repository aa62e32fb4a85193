#!/usr/bin/env python3
"""Another application's copy: puts argv[1] on the clipboard of the X display, prints "ready"
and keeps owning the clipboard (X hands its content over only while the owner runs) until its
standard input closes or it is killed."""
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_text(sys.argv[1], -1)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP,
                      lambda *_: Gtk.main_quit())
    print('ready', flush=True)
    Gtk.main()
    return 0


sys.exit(main())
