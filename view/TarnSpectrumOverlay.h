#pragma once

#include <cstdint>

#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>

class TarnSpectrumControl;

// What a spectrum view adds when a host turns its extension mode on, drawn
// over the plot and fed by the plot's and the control's events: a readout
// of frequency and level under the pointer, up to two markers (a click or
// `m` places one at the nearest peak, the second shows the difference to
// the first in Hz and dB, Delete, Backspace or Esc clears them), and keys:
// Home, Ctrl+0 or a double click resets the zoom, `+`/`-` zoom the
// frequencies, Left/Right pan them, Up/Down move the levels, `h` shows or
// hides the hold trace, `[`/`]` go to the host's key callback. Transparent
// to the mouse; deleting it leaves the plain view.
class TarnSpectrumOverlay : public QWidget
{
    Q_OBJECT
public:
    // The host's callback for the keys the view leaves to it.
    using KeyCallback = void (*)(int32_t key, void *userData);

    explicit TarnSpectrumOverlay(TarnSpectrumControl *control);
    ~TarnSpectrumOverlay() override;

    void SetKeyCallback(KeyCallback callback, void *userData);

    // Model Hz (from the start frequency) of the markers, in placing order.
    const QVector<double> &Markers() const { return markers; }
    // Places a marker at the peak nearest to model Hz frequency: the
    // highest bin within kPeakReach pixels, then uphill to its top. A third
    // replaces the second. False when there is no spectrum.
    bool PlaceMarker(double frequency);
    void ClearMarkers();
    // Readout text under the plot position pos (widget pixels); empty
    // outside the data.
    QString ReadoutAt(const QPoint &pos) const;
    const QString &ReadoutText() const { return readoutText; }
    // The marker lines as drawn: one per marker, then the delta.
    QStringList MarkerLines() const;

    static constexpr int kPeakReach = 8;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool HandleKey(QKeyEvent *event);
    void PanFrequencies(double fraction);
    void MoveLevels(double fraction);
    // Model Hz at plot column x, as the layers draw it (they start at x = 1).
    double FrequencyAtX(int x) const;
    int XOfFrequency(double frequency) const;
    int YOfLevel(double level) const;
    // The bin drawn nearest to model Hz frequency, or -1 without a spectrum.
    int BinAt(double frequency) const;
    double FrequencyOfBin(int bin) const;
    QString FrequencyText(double frequency, double resolution) const;
    void UpdateReadout(const QPoint &pos);

    TarnSpectrumControl *control;
    KeyCallback keyCallback = nullptr;
    void *keyUserData = nullptr;
    QVector<double> markers;
    // The markers before the press that began a double click.
    QVector<double> markersBeforePress;
    QString readoutText;
    QPoint pointer;
    bool pointerInside = false;
};
