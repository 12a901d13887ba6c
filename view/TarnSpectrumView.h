#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

class TarnAxisData;
class TarnSignalResults;

// The plot area of a spectrum view: a black background with dashed level lines,
// a translucent rectangle per detected signal, an optional dimmer hold trace
// (the peak hold) under the spectrum trace, and the spectrum trace, each drawn
// into its own cached layer. Painting only copies the layers (the grid is
// redrawn first if the size or level range it was drawn for has changed since,
// as a full range set without a signal leaves it); the wheel is handed on to
// the frequency axis as SIG_ReBuildWheelEventValue().
class TarnSpectrumView : public QWidget
{
    Q_OBJECT
public:
    explicit TarnSpectrumView(QWidget *parent);
    ~TarnSpectrumView() override;

    // Each binding stores the pointer and makes the one connection to this view.
    void SetAxisData(TarnAxisData *data);
    void SetLevelAxisData(TarnAxisData *data);
    void SetSignalResults(TarnSignalResults *results);

    // Copies count values (a negative count or a null array counts as none),
    // rebuilds the trace layer and schedules a repaint.
    // A new spectrum drops the hold trace, which belongs to the spectrum shown.
    void SetSpectrum(const float *values, int count);
    // Copies count values of a hold trace of the shown spectrum (drawn dimmer,
    // under it) and rebuilds its layer; a null array or a count of 0 removes
    // it. Returns false when count is not the spectrum's (nothing changes) or
    // memory runs out (no hold trace then).
    bool SetHoldTrace(const float *values, int count);
    // Whether the hold trace is painted (extension mode's `h`); on at first.
    void SetHoldShown(bool shown);
    bool HoldShown() const { return holdShown; }
    // Extension: level lines at the round levels of the level axis's round
    // ticks (TarnLevelScale) instead of steps from the full range's lower end.
    void SetRoundLevels(bool on);
    bool RoundLevels() const { return roundLevels; }

    // Read-only views of the state, for tests and diagnostics.
    const QPixmap &TraceLayer() const { return traceLayer; }
    const QPixmap &HoldLayer() const { return holdLayer; }
    int HoldCount() const { return holdCount; }
    const QPixmap &GridLayer() const { return gridLayer; }
    const QPixmap &SignalLayer() const { return signalLayer; }
    int SpectrumCount() const { return spectrumCount; }
    const float *Spectrum() const { return spectrum.get(); }

Q_SIGNALS:
    void SIG_ReBuildWheelEventValue(int angleDelta, int range, int p);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void UpView();
    void UpSignalsView();

private:
    // Gives the layer the size (W - 1) x (H - 1), null when W or H is 1 or less,
    // and fills it.
    void ResetLayer(QPixmap &layer, const QColor &fill) const;
    // Raster of a trace layer, kept between rebuilds; the layer shares it.
    // Rows [inkTop, inkBottom] may hold trace pixels; empty when inkTop >
    // inkBottom. Rebuilds clear just these rows.
    struct TraceRaster {
        QImage image;
        int inkTop = 0;
        int inkBottom = -1;
    };
    void RebuildTraceLayer();
    void RebuildHoldLayer();
    void RebuildRaster(TraceRaster &raster, QPixmap &layer, const float *values, int count,
                       const QColor &color);
    void DrawTrace(TraceRaster &raster, const float *values, int count, const QColor &color);
    // Rebuilds the grid layer unless it shows the current size and level range.
    void UpdateGridLayer();
    void RebuildGridLayer();
    void RebuildSignalLayer();
    bool TraceRangeUsable() const;
    void DrawMinMaxColumns(TraceRaster &raster, const float *bins, int visible, const QColor &color);
    void DrawPolyline(QPainter &painter, const float *values, int count);
    int LevelToY(double level) const;

    TarnAxisData *axisDataX = nullptr;
    TarnAxisData *axisDataY = nullptr;
    QPixmap traceLayer;
    QPixmap gridLayer;
    // What gridLayer was drawn for: widget size and the level axis's shown
    // range and full-range minimum; valid once drawn.
    struct GridInputs {
        bool valid = false;
        int width = 0;
        int height = 0;
        const TarnAxisData *axis = nullptr;
        double showMin = 0.0;
        double showMax = 0.0;
        double rangeMin = 0.0;
        bool roundLevels = false;
    };
    GridInputs gridInputs;
    QPixmap signalLayer;
    TarnSignalResults *signalResults = nullptr;
    QColor traceColor;
    std::unique_ptr<float[]> spectrum;
    int spectrumCount = 0;
    TraceRaster traceRaster;

    // The hold trace: none while holdCount is 0; its layer is null then.
    std::unique_ptr<float[]> holdSpectrum;
    int holdCount = 0;
    QPixmap holdLayer;
    TraceRaster holdRaster;
    bool holdShown = true;
    bool roundLevels = false;
};
