#!/usr/bin/env python3
"""A GTK 3 program in Python with a Tarnscope view: it shows the spectrum of a complex SigMF
recording and its detected signals, prints the signal you click, resizes the view with its
window and closes it with the window.

Run: python3 gtk3_host.py RECORDING.sigmf-data [--pick]      (--pick: exit after the first click)
Needs python3-gi and gir1.2-gtk-3.0, and the tarnscope package on PYTHONPATH.

GTK's main loop iterates GLib's default main context, which is what drives the views: nothing
else is needed.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk  # noqa: E402

Gdk.set_allowed_backends("x11")  # the views embed in X11 windows; before GTK starts
from gi.repository import GdkX11, Gtk  # noqa: E402,F401  (GdkX11 gives windows get_xid)

import tarnscope  # noqa: E402

POWER = 12        # 4096 bins
THRESHOLD = 6.0   # dB above the noise floor


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: gtk3_host.py RECORDING.sigmf-data [--pick]")
    pick = "--pick" in sys.argv[2:]
    recording = tarnscope.Recording(sys.argv[1])
    if not recording.is_complex:
        sys.exit("gtk3_host.py shows complex (ci16_le) recordings")
    levels = recording.spectrum(POWER)
    _, records = tarnscope.detect(levels, recording.bin_width(POWER), THRESHOLD)
    start = recording.centre_frequency - recording.sample_rate / 2

    window = Gtk.Window(title="Tarnscope in GTK 3 (Python)")
    window.set_default_size(800, 400)
    area = Gtk.DrawingArea()  # the view's parent: a window of its own
    window.add(area)
    window.show_all()

    parent = area.get_window().get_xid()  # gives the area a native X11 window
    width, height = area.get_allocated_width(), area.get_allocated_height()
    view = tarnscope.View(parent, width, height)
    view.show(levels, int(recording.sample_rate), start_frequency=int(start), records=records)

    def on_select(index):
        if index < 0:
            print("no signal", flush=True)
            return
        r = records[index]
        print("signal %d: %.6f MHz, %.1f kHz wide, %.1f dB"
              % (index, (start + r.centre) / 1e6, r.bandwidth / 1e3, r.level), flush=True)
        if pick:
            view.close()  # safe from the view's own callback
            Gtk.main_quit()

    def on_size_allocate(widget, allocation):
        if not view.closed:
            view.resize(allocation.width, allocation.height)

    def on_delete(*unused):
        view.close()  # before its parent window goes
        return False  # GTK destroys the window, which ends the loop

    view.on_select = on_select
    area.connect("size-allocate", on_size_allocate)
    window.connect("delete-event", on_delete)
    window.connect("destroy", Gtk.main_quit)
    print("view in window 0x%x, %dx%d" % (parent, width, height), flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
