#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

class TarnAxisData;
class TarnSignalResults;

// The plot area of a spectrum view: a black background with dashed level lines,
// a translucent rectangle per detected signal and the spectrum trace, each drawn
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
    void SetSpectrum(const float *values, int count);

    // Read-only views of the state, for tests and diagnostics.
    const QPixmap &TraceLayer() const { return traceLayer; }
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
    void RebuildTraceLayer();
    void DrawTrace();
    // Rebuilds the grid layer unless it shows the current size and level range.
    void UpdateGridLayer();
    void RebuildGridLayer();
    void RebuildSignalLayer();
    bool TraceRangeUsable() const;
    void DrawMinMaxColumns(int first, int visible);
    void DrawPolyline(QPainter &painter);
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
    };
    GridInputs gridInputs;
    QPixmap signalLayer;
    TarnSignalResults *signalResults = nullptr;
    QColor traceColor;
    std::unique_ptr<float[]> spectrum;
    int spectrumCount = 0;

    // Raster of the trace layer, kept between rebuilds; the layer shares it.
    QImage traceImage;
    // Rows [inkTop, inkBottom] of traceImage may hold trace pixels; empty when
    // inkTop > inkBottom. Rebuilds clear just these rows.
    int inkTop = 0;
    int inkBottom = -1;
};
