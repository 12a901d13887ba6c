"""tarnscope.View on the off-screen platform: pass-through, callbacks and lifetime. What a view
draws in a window of a real host is checked by the host examples' tests."""

import ctypes
import gc
import struct
import threading
import unittest

import tarn_support as support
import tarnscope
from tarnscope import _library

START = 100000000
BANDWIDTH = 2000000
LEVELS = [-80.0] * 2048
# Hz counted from START: [200 kHz, 300 kHz] and [1.2 MHz, 1.25 MHz].
RECORDS = [tarnscope.SignalRecord(250000.0, 100000.0, 40.0), (1225000.0, 50000.0)]


class ViewCase(unittest.TestCase):
    def setUp(self):
        self.view = tarnscope.View(0, 300, 200)
        self.addCleanup(self.view.close)
        self.calls = []

    def test_a_selection_calls_on_select_with_the_index(self):
        self.view.show(LEVELS, BANDWIDTH, start_frequency=START, records=RECORDS)
        self.view.on_select = self.calls.append
        for frequency in (START + 1230000.0, START + 260000.0, START + 700000.0):
            self.view.select(frequency)
        self.assertEqual(self.calls, [1, 0, -1])
        self.view.on_select = None
        self.view.select(START + 260000.0)
        self.assertEqual(self.calls, [1, 0, -1], "no call without on_select")

    def test_the_callback_stays_alive_with_the_view_alone(self):
        self.view.show(LEVELS, BANDWIDTH, start_frequency=START, records=RECORDS)
        calls = []
        self.view.on_select = lambda index: calls.append(index)
        gc.collect()
        self.view.select(START + 250000.0)
        self.assertEqual(calls, [0])

    def test_clear_empties_the_signals_and_keeps_on_select(self):
        self.view.show(LEVELS, BANDWIDTH, start_frequency=START, records=RECORDS)
        self.view.on_select = self.calls.append
        self.view.clear()
        self.view.select(START + 250000.0)
        self.assertEqual(self.calls, [-1])

    def test_close_from_the_callback_is_safe(self):
        self.view.show(LEVELS, BANDWIDTH, start_frequency=START, records=RECORDS)

        def close_own_view(index):
            self.calls.append(index)
            self.view.close()
            gc.collect()

        self.view.on_select = close_own_view
        self.view.select(START + 250000.0)
        tarnscope.iterate_glib()
        self.assertEqual(self.calls, [0])
        self.assertTrue(self.view.closed)
        for call in (lambda: self.view.select(START), lambda: self.view.resize(10, 10),
                     lambda: self.view.show_range(0, 1), lambda: self.view.clear()):
            with self.assertRaises(ValueError):
                call()
        self.view.close()  # a second close does nothing

    def test_a_view_collected_unclosed_keeps_its_callback_callable(self):
        calls = []
        view = tarnscope.View(0, 100, 100)
        handle = view.handle
        view.show(LEVELS, BANDWIDTH, start_frequency=START, records=RECORDS)
        view.on_select = calls.append
        del view
        gc.collect()
        lib = tarnscope.view._views()
        lib.SelectFrequence(handle, START + 250000.0)  # the thunk runs and finds no view
        lib.DestoryView(handle)
        self.assertEqual(calls, [])

    def test_bad_arguments_raise_before_the_library_is_called(self):
        cases = [
            (lambda: self.view.resize(-1, 10), ValueError),
            (lambda: self.view.show(LEVELS, 2**31), ValueError),
            (lambda: self.view.show(LEVELS, BANDWIDTH, start_frequency=-1), ValueError),
            (lambda: self.view.show(LEVELS, BANDWIDTH, records=[(1.0,)]), ValueError),
            (lambda: self.view.show(LEVELS, 2.5e6), TypeError),
            (lambda: setattr(self.view, "on_select", 3), TypeError),
            (lambda: tarnscope.View(-1, 10, 10), ValueError),
        ]
        for call, error in cases:
            with self.subTest(error=error.__name__):
                with self.assertRaises(error):
                    call()


class RenderRequest(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("view", ctypes.c_void_p), ("png_path", ctypes.c_char_p),
                ("rgba", ctypes.c_void_p), ("rgba_size", ctypes.c_uint64),
                ("width", ctypes.c_int32), ("height", ctypes.c_int32)]


def render(view):
    """The view's pixels (TarnRenderView) as bytes, 4 a pixel."""
    lib = _library.load()
    lib.TarnRenderView.argtypes = [ctypes.POINTER(RenderRequest)]
    lib.TarnRenderView.restype = _library.StatusStruct
    pixels = ctypes.create_string_buffer(300 * 200 * 4)
    request = RenderRequest(size=ctypes.sizeof(RenderRequest), view=view.handle,
                            rgba=ctypes.addressof(pixels), rgba_size=len(pixels))
    status = lib.TarnRenderView(ctypes.byref(request))
    assert status.code == 0, status.message
    return pixels.raw


class HoldTrace(unittest.TestCase):
    HOLD = bytes((20, 78, 102, 255))

    def setUp(self):
        self.view = tarnscope.View(0, 300, 200)
        self.addCleanup(self.view.close)

    def changed(self, before, after):
        """(pixels that differ and show the hold's colour, pixels that differ otherwise)."""
        hold = other = 0
        for k in range(0, len(before), 4):
            if before[k:k + 4] != after[k:k + 4]:
                if after[k:k + 4] == self.HOLD:
                    hold += 1
                else:
                    other += 1
        return hold, other

    def test_show_hold_adds_a_dimmer_trace_and_none_removes_it(self):
        self.view.show(LEVELS, BANDWIDTH, start_frequency=START)
        plain = render(self.view)
        self.view.show_hold([-70.0] * len(LEVELS))
        hold, other = self.changed(plain, render(self.view))
        self.assertGreater(hold, 200, "the hold trace runs across the plot")
        self.assertEqual(other, 0, "the hold trace changes no other pixel")
        self.view.show_hold(None)
        self.assertTrue(render(self.view) == plain, "no hold trace: the view as before")
        noise = struct.pack("<8192h", *support.noisy_tones(8192, seed=3))
        self.view.show_hold(tarnscope.spectrum(noise, "ci16_le", power=11, hold=True).max_hold)
        self.assertTrue(render(self.view) != plain, "a Spectrum's max_hold of the shown count is drawn")
        self.view.show(LEVELS, BANDWIDTH, start_frequency=START)
        self.assertTrue(render(self.view) == plain, "show() drops the hold trace")

    def test_a_hold_of_another_count_is_refused(self):
        self.view.show(LEVELS, BANDWIDTH, start_frequency=START)
        with self.assertRaisesRegex(ValueError, "2047 values, the shown spectrum 2048"):
            self.view.show_hold([-70.0] * 2047)
        self.view.close()
        with self.assertRaisesRegex(ValueError, "closed"):
            self.view.show_hold(None)


class ViewLifetime(unittest.TestCase):
    def test_the_context_manager_closes_the_view(self):
        with tarnscope.View(0, 100, 100) as view:
            self.assertFalse(view.closed)
        self.assertTrue(view.closed)

    def test_another_thread_gets_an_error(self):
        tarnscope.View(0, 10, 10).close()  # the library is loaded on this thread
        errors = []

        def create():
            try:
                tarnscope.View(0, 100, 100)
            except tarnscope.TarnscopeError as error:
                errors.append(error)

        thread = threading.Thread(target=create)
        thread.start()
        thread.join()
        self.assertEqual(len(errors), 1)


if __name__ == "__main__":
    unittest.main()
