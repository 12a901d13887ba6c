"""View: a spectrum view of the library embedded in a window of your program.

    view = tarnscope.View(window_id, 800, 400)     # an X11 window id (0: a window of its own)
    view.on_select = lambda index: print(index)    # -1 when the click hits no signal
    view.show(levels, bandwidth, start_frequency=f0, records=records)
    view.show_hold(spectrum.max_hold)               # the peak hold, dimmer, under the levels
    view.resize(w, h); view.clear(); view.close()  # or: with tarnscope.View(...) as view:

The views live on the thread that loaded the library and are driven by GLib's default main
context of that thread: a GTK main loop or a Qt application's loop drives them as they are; a
Tk program calls drive_views_from_tk(root) once; any other loop calls iterate_glib() often.
"""

import ctypes
import weakref

from tarnscope import _compute, _library
from tarnscope._library import FloatPointer, SignalRecordStruct, TarnscopeError, c_integer

SelectCallback = ctypes.CFUNCTYPE(None, ctypes.c_int32)


class HoldTraceRequestStruct(ctypes.Structure):
    """TarnHoldTraceRequest."""
    _fields_ = [("size", ctypes.c_uint32),
                ("view", ctypes.c_void_p),
                ("values", FloatPointer),
                ("count", ctypes.c_int32)]


class ViewOptionsRequestStruct(ctypes.Structure):
    """TarnViewOptionsRequest."""
    _fields_ = [("size", ctypes.c_uint32),
                ("flags", ctypes.c_uint32),
                ("view", ctypes.c_void_p),
                ("startFrequency", ctypes.c_double),
                ("keyCallback", ctypes.c_void_p),
                ("keyUserData", ctypes.c_void_p),
                ("plotRightInset", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]

# TarnViewOptionsRequest.flags
VIEW_EXTENDED = 0x1
VIEW_SIGNED_START = 0x2

def _declare(lib):
    handle = ctypes.c_void_p
    lib.CreateView.argtypes = [ctypes.c_size_t, ctypes.c_int32, ctypes.c_int32]
    lib.CreateView.restype = handle
    lib.DestoryView.argtypes = [handle]
    lib.DestoryView.restype = None
    lib.ResizeView.argtypes = [handle, ctypes.c_int32, ctypes.c_int32]
    lib.ResizeView.restype = None
    lib.ShowFFT.argtypes = [handle, FloatPointer, ctypes.c_int32, ctypes.c_bool, ctypes.c_int32,
                            ctypes.c_uint64, ctypes.POINTER(SignalRecordStruct), ctypes.c_int32]
    lib.ShowFFT.restype = None
    lib.Clear.argtypes = [handle]
    lib.Clear.restype = None
    lib.SelectFrequence.argtypes = [handle, ctypes.c_double]
    lib.SelectFrequence.restype = None
    lib.SetShowRangeX.argtypes = [handle, ctypes.c_double, ctypes.c_double]
    lib.SetShowRangeX.restype = None
    lib.RegisterSelectIndexChanged.argtypes = [handle, SelectCallback]
    lib.RegisterSelectIndexChanged.restype = None
    lib.TarnShowHoldTrace.argtypes = [ctypes.POINTER(HoldTraceRequestStruct)]
    lib.TarnShowHoldTrace.restype = _library.StatusStruct
    lib.TarnSetViewOptions.argtypes = [ctypes.POINTER(ViewOptionsRequestStruct)]
    lib.TarnSetViewOptions.restype = _library.StatusStruct


def _views():
    """The library with the view functions declared."""
    return _library.declared(_declare)


def _record_array(records):
    """records as a ctypes array of TarnSignalRecord: SignalRecord, objects with centre and
    bandwidth (and optionally level), or (centre, bandwidth[, level]) tuples."""
    items = list(records)
    array = (SignalRecordStruct * len(items))()
    for slot, record in zip(array, items):
        if hasattr(record, "centre"):
            slot.centre, slot.bandwidth = float(record.centre), float(record.bandwidth)
            slot.level = float(getattr(record, "level", 0.0))
        else:
            values = [float(v) for v in record]
            if len(values) not in (2, 3):
                raise ValueError("a record is (centre, bandwidth[, level]), got %r" % (record,))
            slot.centre, slot.bandwidth = values[0], values[1]
            slot.level = values[2] if len(values) == 3 else 0.0
    return array, len(items)


# C callbacks that a view no longer holds. The library may still be running one (a view closed
# from its own callback) or still call it (a View collected without close(): the library never
# deletes a view itself), so their C entry points must stay; they are tiny and few, so they
# are simply kept.
_retired_callbacks = []


class View:
    """A spectrum view of width x height pixels at (0, 0) of the window parent_window_id
    (an X11 window id; 0 gives the view a top-level window of its own). Raises TarnscopeError
    when the library cannot make one here: on another thread than the one that loaded the
    library, or in a process whose Qt application is a QCoreApplication."""

    def __init__(self, parent_window_id, width, height):
        parent = c_integer(parent_window_id, "parent_window_id", ctypes.c_size_t)
        width = c_integer(width, "width", ctypes.c_int32, low=0)
        height = c_integer(height, "height", ctypes.c_int32, low=0)
        self._lib = _views()
        self._handle = self._lib.CreateView(parent, width, height)
        if not self._handle:
            raise TarnscopeError("CreateView made no view: views live on the thread that loaded the "
                                 "library and need a QApplication (not a QCoreApplication)")
        self._on_select = None
        self._c_callback = None
        # Round ticks, readout, markers and keys, and signed starts (TarnSetViewOptions).
        self._set_options(VIEW_EXTENDED)

    @property
    def handle(self):
        """The view's handle for the C interface (an int), or None once closed."""
        return self._handle

    @property
    def closed(self):
        return self._handle is None

    @property
    def on_select(self):
        """Called with the selected signal's index (-1: none) on every selection, from a click
        on the plot or from select(); None for none. Exceptions it raises are printed and
        ignored (they cannot cross the library)."""
        return self._on_select

    @on_select.setter
    def on_select(self, function):
        if function is not None and not callable(function):
            raise TypeError("on_select must be callable or None")
        handle = self._live()
        if function is None:
            self._lib.RegisterSelectIndexChanged(handle, SelectCallback())
            self._retire_callback()
        else:
            # Only a weak reference: the thunk may outlive the view (see _retired_callbacks).
            view_ref = weakref.ref(self)

            def call(index):
                view = view_ref()
                if view is not None and view._on_select is not None:
                    view._on_select(index)

            c_callback = SelectCallback(call)
            self._lib.RegisterSelectIndexChanged(handle, c_callback)
            self._retire_callback()
            self._c_callback = c_callback
        self._on_select = function

    def show(self, spectrum, bandwidth, start_frequency=0, records=(), complex=True):
        """Shows spectrum (dB values, as calc_fft gives them) over bandwidth Hz (half of it for
        real samples, complex=False) upwards from start_frequency (Hz), with the signals of
        detect() - or any (centre, bandwidth) pairs in Hz counted from start_frequency."""
        handle = self._live()
        bandwidth = c_integer(bandwidth, "bandwidth", ctypes.c_int32, low=0)
        start = c_integer(start_frequency, "start_frequency", ctypes.c_uint64)
        values, pointer, count = _compute._float_buffer(spectrum)
        array, record_count = _record_array(records)
        self._lib.ShowFFT(handle, pointer, count, bool(complex), bandwidth, start, array, record_count)
        del values  # the library copied both arrays

    def _set_options(self, flags, start_frequency=0.0):
        request = ViewOptionsRequestStruct(ctypes.sizeof(ViewOptionsRequestStruct), flags, self._handle,
                                           start_frequency)
        status = self._lib.TarnSetViewOptions(ctypes.byref(request))
        if status.code != 0:
            raise TarnscopeError("TarnSetViewOptions: %s" % status.message.decode(errors="replace"))

    def show_hold(self, values):
        """Draws values (dB, one per value of the shown spectrum: a Spectrum's max_hold) as a
        second, dimmer trace under it; None removes it. show() and clear() remove it too.
        Raises ValueError when the count is not the shown spectrum's."""
        request = HoldTraceRequestStruct(size=ctypes.sizeof(HoldTraceRequestStruct), view=self._live())
        kept = None
        if values is not None:
            kept, request.values, request.count = _compute._float_buffer(values)
        status = self._lib.TarnShowHoldTrace(ctypes.byref(request))
        del kept  # the library copied the values
        if status.code != 0:
            message = status.message.decode("utf-8", "replace")
            error = ValueError if status.code == _library.STATUS_INVALID_ARGUMENT else TarnscopeError
            raise error("TarnShowHoldTrace: %s" % message)

    def select(self, frequency):
        """Selects the signal containing frequency (absolute Hz); calls on_select before returning."""
        self._lib.SelectFrequence(self._live(), float(frequency))

    def show_range(self, low, high):
        """Shows the frequencies [low, high], Hz counted from the start frequency, clamped to the band."""
        self._lib.SetShowRangeX(self._live(), float(low), float(high))

    def resize(self, width, height):
        """Resizes the view to width x height pixels, still at (0, 0) of its parent."""
        self._lib.ResizeView(self._live(), c_integer(width, "width", ctypes.c_int32, low=0),
                             c_integer(height, "height", ctypes.c_int32, low=0))

    def clear(self):
        """Empties the view: no trace, no signals. on_select stays."""
        self._lib.Clear(self._live())

    def close(self):
        """Destroys the view; safe from its own on_select and more than once."""
        if self._handle is None:
            return
        handle, self._handle = self._handle, None
        self._lib.DestoryView(handle)
        self._retire_callback()
        self._on_select = None

    def _retire_callback(self):
        if self._c_callback is not None:
            _retired_callbacks.append(self._c_callback)
            self._c_callback = None

    def __del__(self):
        # An unclosed view stays on screen; its callback must stay callable.
        try:
            self._retire_callback()
        except (AttributeError, TypeError):  # half-constructed, or at interpreter shutdown
            pass

    def _live(self):
        if self._handle is None:
            raise ValueError("the view is closed")
        return self._handle

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __repr__(self):
        return "<tarnscope.View %s>" % ("closed" if self._handle is None else hex(self._handle))


# ---- driving the views from a loop that is not GLib's ----

_glib = None


def _glib_library():
    global _glib
    if _glib is None:
        glib = ctypes.CDLL("libglib-2.0.so.0")
        glib.g_main_context_iteration.argtypes = [ctypes.c_void_p, ctypes.c_int]
        glib.g_main_context_iteration.restype = ctypes.c_int
        _glib = glib
    return _glib


def iterate_glib(limit=100):
    """Dispatches what is due on GLib's default main context (the views' repaints and input)
    without blocking, at most limit sources; returns how many it dispatched. Call it from the
    thread that owns the views."""
    glib = _glib_library()
    done = 0
    while done < limit and glib.g_main_context_iteration(None, 0):
        done += 1
    return done


def drive_views_from_tk(widget, interval_ms=10):
    """Lets a Tk program's mainloop drive the views: iterates GLib's default main context every
    interval_ms milliseconds through widget.after, until widget is destroyed. Without it (or
    another GLib loop) a view in a Tk frame stays empty and takes no clicks."""
    import tkinter  # only Tk programs call this

    interval_ms = c_integer(interval_ms, "interval_ms", ctypes.c_int32, low=1)

    def tick():
        iterate_glib()
        try:
            if widget.winfo_exists():
                widget.after(interval_ms, tick)
        except tkinter.TclError:  # the application was destroyed meanwhile
            pass

    widget.after(interval_ms, tick)
