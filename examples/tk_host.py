#!/usr/bin/env python3
"""A Tk program with a Tarnscope view: it shows the spectrum of a complex SigMF recording and
its detected signals, prints the signal you click, resizes the view with its window and closes
it with the window.

Run: python3 tk_host.py RECORDING.sigmf-data [--pick]        (--pick: exit after the first click)
Needs python3-tk, and the tarnscope package on PYTHONPATH.

Tk's loop is not GLib's, which drives the views: tarnscope.drive_views_from_tk(root) lets Tk
iterate it. Without that line the view stays empty and takes no clicks.
"""

import sys
import tkinter

import tarnscope

POWER = 12        # 4096 bins
THRESHOLD = 6.0   # dB above the noise floor


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: tk_host.py RECORDING.sigmf-data [--pick]")
    pick = "--pick" in sys.argv[2:]
    recording = tarnscope.Recording(sys.argv[1])
    if not recording.is_complex:
        sys.exit("tk_host.py shows complex (ci16_le) recordings")
    levels = recording.spectrum(POWER)
    _, records = tarnscope.detect(levels, recording.bin_width(POWER), THRESHOLD)
    start = recording.centre_frequency - recording.sample_rate / 2

    root = tkinter.Tk()
    root.title("Tarnscope in Tk")
    root.geometry("800x400")
    frame = tkinter.Frame(root)  # the view's parent
    frame.pack(fill="both", expand=True)
    root.update()  # maps the frame and gives it its size

    parent, width, height = frame.winfo_id(), frame.winfo_width(), frame.winfo_height()
    view = tarnscope.View(parent, width, height)
    view.show(levels, int(recording.sample_rate), start_frequency=int(start), records=records)
    tarnscope.drive_views_from_tk(root)

    def close():
        view.close()  # before its parent window goes
        root.quit()

    def on_select(index):
        if index < 0:
            print("no signal", flush=True)
            return
        r = records[index]
        print("signal %d: %.6f MHz, %.1f kHz wide, %.1f dB"
              % (index, (start + r.centre) / 1e6, r.bandwidth / 1e3, r.level), flush=True)
        if pick:
            close()  # safe from the view's own callback

    def on_configure(event):
        if not view.closed:
            view.resize(event.width, event.height)

    view.on_select = on_select
    frame.bind("<Configure>", on_configure)
    root.protocol("WM_DELETE_WINDOW", close)
    print("view in window 0x%x, %dx%d" % (parent, width, height), flush=True)
    root.mainloop()
    root.destroy()


if __name__ == "__main__":
    main()
