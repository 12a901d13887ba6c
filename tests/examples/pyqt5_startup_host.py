"""A PyQt5 host that loads the library before or after creating its QApplication
(library-first | application-first), embeds a view it never closes, and closes its main
window: exec_() must end, with the host's own settings, and the program exit quietly."""

import sys

from PyQt5.QtCore import QCoreApplication, Qt, QTimer
from PyQt5.QtWidgets import QApplication, QWidget

import tarnscope


def main():
    order = sys.argv[1]
    if order == "library-first":
        tarnscope.library_path()  # loads it
        tarnscope.calc_fft(__file__, complex=False, power=4, frames=1)
        if QCoreApplication.instance() is not None:
            sys.exit("loading the library and computing created a Qt application")
    app = QApplication(sys.argv[:1])
    if order == "application-first":
        tarnscope.library_path()

    window = QWidget()
    window.resize(400, 300)
    parent = QWidget(window)
    parent.setAttribute(Qt.WA_NativeWindow)
    parent.resize(400, 300)
    window.show()
    view = tarnscope.View(int(parent.winId()), 400, 300)  # never closed
    view.show([-80.0] * 1024, 2000000, start_frequency=100000000)
    if QCoreApplication.instance() is not app or not app.quitOnLastWindowClosed():
        sys.exit("the view did not take the host's application as it was")

    def stuck():
        print("closing the main window did not end exec_()", file=sys.stderr)
        app.exit(3)

    QTimer.singleShot(300, window.close)
    QTimer.singleShot(10000, stuck)
    sys.exit(app.exec_())


if __name__ == "__main__":
    main()
