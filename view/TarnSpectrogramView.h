#pragma once

#include <memory>

#include <QDateTime>
#include <QImage>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "view/TarnSpectrogramBox.h"
#include "view/TarnSpectrogramTileGrid.h"

class TarnAxisData;
class TarnSpectrogramSource;
class TarnSpectrogramTileCache;
struct TarnSpectrogramTile;

// The plot area of a spectrogram view: frequency across (low on the left),
// time down (the start at the top), levels in the viridis colours of a level
// range. It asks the tile cache for tiles at its own resolution, shows the
// nearest coarser cached tile until a finer one arrives, and draws detected
// signals (bands), bursts (boxes) and annotations (labelled boxes) over them.
// The wheel zooms both axes around the pointer, a left drag pans both, and the
// pointer's time, frequency and level are shown in a readout. Ctrl+wheel
// narrows or widens the level range around its middle, Shift+wheel moves it. Changes mark the
// frame layer stale; the next paint rebuilds it once, then copies it.
class TarnSpectrogramView : public QWidget
{
    Q_OBJECT
public:
    // What lies under a point of the plot.
    struct Readout
    {
        bool inside = false;
        double seconds = 0.0;   // from the start of the recording
        double frequency = 0.0; // absolute Hz (start frequency included)
        float level = 0.0f;     // dB; NaN where no tile is cached or the cell has none
    };

    explicit TarnSpectrogramView(QWidget *parent);
    ~TarnSpectrogramView() override;

    // Frequency in Hz counted from the start frequency; time in microseconds
    // from the start of the recording. Rebinding drops the old connection.
    void SetFrequencyAxisData(TarnAxisData *data);
    void SetTimeAxisData(TarnAxisData *data);
    TarnAxisData *FrequencyAxisData() const;
    TarnAxisData *TimeAxisData() const;

    // Drops every tile; the level range follows the new data unless it was set.
    void SetSource(std::shared_ptr<const TarnSpectrogramSource> source);
    void SetStartFrequency(quint64 frequency);
    // Extension: the readout's frequency in a unit chosen by the shown span,
    // counted from origin (signed Hz of the model's 0) instead of the start
    // frequency. Off: the start frequency in MHz.
    void SetExtended(bool on, double origin);
    // An invalid date-time shows seconds from the start in the readout.
    void SetStartTime(const QDateTime &utc);

    // Fixes the colours' level range; a reversed pair is swapped, a bound
    // that is not finite leaves the range as it is.
    void SetLevelRange(double low, double high);
    // Returns to the automatic range: the kLowPercentile and kHighPercentile
    // of the overview tile's levels, once it has arrived.
    void ResetLevelRange();
    double LevelLow() const { return levelLow; }
    double LevelHigh() const { return levelHigh; }
    bool IsLevelRangeAutomatic() const { return automaticLevels; }

    // Bands in Hz from the start frequency; boxes as TarnSpectrogramBox says.
    // Pairs and boxes that are not finite or reversed are skipped.
    void SetSignals(const QVector<QPair<double, double>> &bands);
    void SetBursts(const QVector<TarnSpectrogramBox> &boxes);
    void SetAnnotations(const QVector<TarnSpectrogramBox> &boxes);

    Readout ReadoutAt(const QPointF &pos) const;
    // The mapping between plot pixels and seconds or Hz from the start frequency.
    double SecondsAt(double y) const;
    double FrequencyAt(double x) const;
    double YOf(double seconds) const;
    double XOf(double frequency) const;

    TarnSpectrogramTileCache *Cache() const { return cache; }
    // The frame as last rebuilt.
    const QImage &FrameLayer() const { return frame; }
    // Rebuilds the frame now, as the next paint would.
    void RebuildFrame();
    const QString &ReadoutText() const { return readoutText; }
    // The annotation labels of the last frame: where each was drawn, and its text.
    const QVector<QPair<QRectF, QString>> &LabelsDrawn() const { return labelsDrawn; }

    static constexpr double kLowPercentile = 0.02;
    static constexpr double kHighPercentile = 0.995;

Q_SIGNALS:
    // The level range changed (set, or derived from new data).
    void sig_LevelRangeChanged();

public Q_SLOTS:
    void UpView();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void sts_TileArrived();

private:
    bool RangesUsable() const;
    void DrawTiles(QPainter &painter);
    // Draws the cells [cellRect] of a cached tile into the screen area of the
    // data rectangle [t0, t1) x [f0, f1).
    void DrawTilePart(QPainter &painter, TarnSpectrogramTile &tile, const QRectF &cells, double t0, double t1,
                      double f0, double f1);
    void ColourTile(TarnSpectrogramTile &tile) const;
    void DrawMarks(QPainter &painter);
    void DeriveLevelRange();
    void AdjustLevels(int delta, bool contrast);
    void UpdateReadout(const QPointF &pos);
    const TarnSpectrogramTile *FinestTileAt(double seconds, double frequency, TarnSpectrogramTileKey &key) const;
    void BindAxis(QPointer<TarnAxisData> &slot, TarnAxisData *data);

    QPointer<TarnAxisData> frequencyAxis;
    QPointer<TarnAxisData> timeAxis;
    TarnSpectrogramTileCache *cache = nullptr;
    quint64 startFrequency = 0;
    bool extended = false;
    double origin = 0.0;
    QDateTime startTime;

    double levelLow = -120.0;
    double levelHigh = 0.0;
    bool automaticLevels = true;
    bool levelsDerived = false;
    // Identifies the colouring of tiles: the colour map and level range.
    quint64 colourStamp = 1;

    QVector<QPair<double, double>> signalBands;
    QVector<TarnSpectrogramBox> bursts;
    QVector<TarnSpectrogramBox> annotations;

    QImage frame;
    bool frameStale = true;
    QVector<QPair<QRectF, QString>> labelsDrawn;
    QString readoutText;
    QPointF readoutPos;
    bool readoutShown = false;

    bool panning = false;
    QPointF pressPos;
    double pressFrequencyMin = 0.0;
    double pressFrequencyMax = 0.0;
    double pressTimeMin = 0.0;
    double pressTimeMax = 0.0;
};
