#!/usr/bin/env python3
"""A PyQt5 program with a Tarnscope view: it shows the spectrum of a complex SigMF recording
and its detected signals, prints the signal you click, resizes the view with its window and
closes it with the window.

Run: python3 pyqt5_host.py RECORDING.sigmf-data [--pick]     (--pick: exit after the first click)
Needs python3-pyqt5, and the tarnscope package on PYTHONPATH.

The library may be loaded at any time (here it computes the spectrum before the application
exists), but the QApplication must exist before the first view: the views then live in it, and
Qt's own loop drives them.
"""

import sys

from PyQt5.QtCore import Qt
from PyQt5.QtWidgets import QApplication, QMainWindow, QWidget

import tarnscope

POWER = 12        # 4096 bins
THRESHOLD = 6.0   # dB above the noise floor


class ViewParent(QWidget):
    """The view's parent: a widget with a native window, whose size the view follows."""

    def __init__(self):
        super().__init__()
        self.setAttribute(Qt.WA_NativeWindow)
        self.view = None

    def resizeEvent(self, event):
        if self.view is not None and not self.view.closed:
            self.view.resize(event.size().width(), event.size().height())


class MainWindow(QMainWindow):
    def __init__(self):
        super().__init__()
        self.setWindowTitle("Tarnscope in PyQt5")
        self.parent_widget = ViewParent()
        self.setCentralWidget(self.parent_widget)
        self.resize(800, 400)

    def closeEvent(self, event):
        if self.parent_widget.view is not None:
            self.parent_widget.view.close()  # before its parent window goes
        super().closeEvent(event)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: pyqt5_host.py RECORDING.sigmf-data [--pick]")
    pick = "--pick" in sys.argv[2:]
    recording = tarnscope.Recording(sys.argv[1])
    if not recording.is_complex:
        sys.exit("pyqt5_host.py shows complex (ci16_le) recordings")
    levels = recording.spectrum(POWER)
    _, records = tarnscope.detect(levels, recording.bin_width(POWER), THRESHOLD)
    start = recording.centre_frequency - recording.sample_rate / 2

    app = QApplication(sys.argv[:1])
    window = MainWindow()
    window.show()
    host = window.parent_widget
    view = tarnscope.View(int(host.winId()), host.width(), host.height())
    view.show(levels, int(recording.sample_rate), start_frequency=int(start), records=records)
    host.view = view

    def on_select(index):
        if index < 0:
            print("no signal", flush=True)
            return
        r = records[index]
        print("signal %d: %.6f MHz, %.1f kHz wide, %.1f dB"
              % (index, (start + r.centre) / 1e6, r.bandwidth / 1e3, r.level), flush=True)
        if pick:
            view.close()  # safe from the view's own callback
            app.quit()

    view.on_select = on_select
    print("view in window 0x%x, %dx%d" % (int(host.winId()), host.width(), host.height()), flush=True)
    sys.exit(app.exec_())


if __name__ == "__main__":
    main()
