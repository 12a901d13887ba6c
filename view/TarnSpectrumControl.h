#pragma once

#include <optional>

#include <QWidget>

#include "tarnscope.h"

class TarnAxisData;
class TarnBottomAxis;
class TarnRightAxis;
class TarnSignalResults;
class TarnSpectrumOverlay;
class TarnSpectrumView;

// One spectrum view as the host sees it: builds the two range models, the two
// axes, the plot and the signal model, wires them together, lays them out and
// turns the host's band, spectrum, signals and requests into calls on them.
// Every selection is forwarded to the host's callback.
class TarnSpectrumControl : public QWidget
{
    Q_OBJECT
public:
    explicit TarnSpectrumControl(QWidget *parent = nullptr);
    ~TarnSpectrumControl() override;

    // The frequency range becomes [0, span]: span = bandwidth for complex
    // sampling, bandwidth / 2 otherwise.
    void SetBand(int bandwidth, bool isComplex);
    // Used by the frequency axis at its next drawing; repaints nothing.
    void SetStartFrequency(quint64 start);
    // Hz counted from the start frequency, clamped to [0, span]; a reversed
    // pair is kept as it is.
    void SetFrequencyShowRange(double low, double high);
    // An empty spectrum (count 0 or less, or no data) empties plot and signals
    // and leaves the level ranges alone.
    void ShowSpectrum(const float *data, int count, const TarnSignalRecord *records, int recordCount);
    // Absolute Hz: selects the first signal containing it, or none.
    void SelectFrequency(double frequency);
    // Null removes the callback.
    void SetSelectIndexCallback(SelectIndexChangedCallback callback);

    // Extension mode (TarnSetViewOptions): round frequency ticks, the
    // readout, markers and keys of TarnSpectrumOverlay. signedStart, only
    // with it, is the signed Hz of the band's lowest frequency and replaces
    // the start frequency for labels and SelectFrequency. Off: the plain view,
    // markers gone.
    void SetExtended(bool on, std::optional<double> signedStart);
    bool IsExtended() const { return overlay != nullptr; }
    // The extension's overlay, or null when off.
    TarnSpectrumOverlay *Overlay() const { return overlay; }
    // Frequencies shown whole, levels as the last spectrum set them.
    void ResetZoom();

    TarnAxisData *AxisDataX() const { return axisDataX; }
    TarnAxisData *AxisDataY() const { return axisDataY; }
    TarnBottomAxis *BottomAxis() const { return bottomAxis; }
    TarnRightAxis *RightAxis() const { return rightAxis; }
    TarnSpectrumView *SpectrumView() const { return spectrumView; }
    TarnSignalResults *SignalResults() const { return signalResults; }
    SelectIndexChangedCallback SelectIndexCallback() const { return selectIndexCallback; }
    int Bandwidth() const { return bandwidth; }
    bool IsComplex() const { return isComplex; }
    float LevelMin() const { return levelMin; }
    float LevelMax() const { return levelMax; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void sts_SelectIndex(int idx);

private:
    int Span() const;
    void SetSpectrumData(const float *data, int count);
    static void FindMinMax(const float *data, int count, float &minimum, float &maximum);

    SelectIndexChangedCallback selectIndexCallback = nullptr;
    TarnAxisData *axisDataX = nullptr;
    TarnAxisData *axisDataY = nullptr;
    TarnBottomAxis *bottomAxis = nullptr;
    TarnRightAxis *rightAxis = nullptr;
    TarnSpectrumView *spectrumView = nullptr;
    TarnSignalResults *signalResults = nullptr;
    int bandwidth = 0;
    bool isComplex = false;
    float levelMin = -999.0f;
    float levelMax = -999.0f;
    int defaultLevelMin = -128;
    int defaultLevelMax = 148;
    TarnSpectrumOverlay *overlay = nullptr;
};
