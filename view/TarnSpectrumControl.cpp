#include "view/TarnSpectrumControl.h"

#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnRightAxis.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrumOverlay.h"
#include "view/TarnSpectrumView.h"

namespace {

// Initial frequency range, before the first band arrives.
constexpr double kInitialFrequencyMax = 100.0;
// Initial shown level range in dB.
constexpr double kInitialShowLevelMin = -50.0;
constexpr double kInitialShowLevelMax = 50.0;

// Level ranges around a spectrum's extremes, in dB: the full range reaches
// below the minimum and above the maximum, the shown range a little less far.
constexpr float kLevelBelowMinimum = 35.0f;
constexpr float kLevelAboveMaximum = 50.0f;
constexpr float kShowInsideLevelMin = 10.0f;
constexpr float kShowInsideLevelMax = 15.0f;

// Layout margins in pixels: left, right of the level axis, below the frequency axis.
constexpr int kMarginLeft = 6;
constexpr int kLevelAxisInset = 48;     // level axis starts this far from the right edge
constexpr int kFrequencyAxisInset = 27; // frequency axis starts this far from the bottom
constexpr int kFrequencyAxisHeight = 19;
constexpr int kLevelAxisRequestedWidth = 42;

} // namespace

TarnSpectrumControl::TarnSpectrumControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("background-color: rgb(15, 18, 23)");

    axisDataX = new TarnAxisData(this);
    axisDataY = new TarnAxisData(this);
    axisDataX->SetRange(0.0, kInitialFrequencyMax);
    axisDataY->SetRange(defaultLevelMin, defaultLevelMax);
    // Nothing is connected yet: this change reaches nobody.
    axisDataY->SetShowRange(kInitialShowLevelMin, kInitialShowLevelMax);

    bottomAxis = new TarnBottomAxis(this);
    rightAxis = new TarnRightAxis(this);
    spectrumView = new TarnSpectrumView(this);
    signalResults = new TarnSignalResults(spectrumView);

    // Slots of one signal run in connection order: an axis redraws before the plot.
    connect(signalResults, SIGNAL(sig_selectIndex(int)), this, SLOT(sts_SelectIndex(int)));
    spectrumView->SetSignalResults(signalResults);
    connect(spectrumView, SIGNAL(SIG_ReBuildWheelEventValue(int, int, int)), bottomAxis,
            SLOT(sts_ReBuildWheelEventValue(int, int, int)));
    bottomAxis->SetAxisData(axisDataX);
    rightAxis->SetAxisData(axisDataY);
    spectrumView->SetAxisData(axisDataX);
    spectrumView->SetLevelAxisData(axisDataY);
}

// The overlay watches this control and its plot: it goes first, while both
// are whole.
TarnSpectrumControl::~TarnSpectrumControl()
{
    delete overlay;
    overlay = nullptr;
}

void TarnSpectrumControl::resizeEvent(QResizeEvent *)
{
    // The current size, not the event's: both agree except during nested resizes.
    const int w = width();
    const int h = height();
    bottomAxis->setGeometry(kMarginLeft, h - kFrequencyAxisInset, w - kLevelAxisInset - kMarginLeft + 1,
                            kFrequencyAxisHeight);
    // The level axis fixes its own width, so Qt bounds the request.
    rightAxis->setGeometry(w - kLevelAxisInset, 0, kLevelAxisRequestedWidth, h - kFrequencyAxisInset + 1);
    spectrumView->setGeometry(kMarginLeft, 0, w - kLevelAxisInset - kMarginLeft, h - kFrequencyAxisInset);
}

int TarnSpectrumControl::Span() const
{
    return isComplex ? bandwidth : bandwidth / 2;
}

void TarnSpectrumControl::SetBand(int newBandwidth, bool newIsComplex)
{
    bandwidth = newBandwidth;
    isComplex = newIsComplex;
    // SetRange is silent; the axis is told directly, the plot at its next change.
    axisDataX->SetRange(0.0, static_cast<double>(Span()));
    bottomAxis->UpView();
}

void TarnSpectrumControl::SetStartFrequency(quint64 start)
{
    bottomAxis->SetStartFrequency(start);
}

void TarnSpectrumControl::SetFrequencyShowRange(double low, double high)
{
    const double span = Span();
    // Written so that a NaN bound falls back to the limit.
    const double clampedLow = low > 0.0 ? low : 0.0;
    const double clampedHigh = span > high ? high : span;
    axisDataX->SetShowRange(clampedLow, clampedHigh);
}

void TarnSpectrumControl::ShowSpectrum(const float *data, int count, const TarnSignalRecord *records,
                                       int recordCount)
{
    if (count <= 0 || data == nullptr) {
        // The records belong to the missing spectrum and are not read.
        signalResults->SetResults(nullptr, 0);
        spectrumView->SetSpectrum(nullptr, 0);
        return;
    }
    signalResults->SetResults(records, recordCount);
    SetSpectrumData(data, count);
}

void TarnSpectrumControl::SetSpectrumData(const float *data, int count)
{
    if (count != 0) {
        FindMinMax(data, count, levelMin, levelMax);
        levelMin = levelMin - kLevelBelowMinimum;
        levelMax = levelMax + kLevelAboveMaximum;
        axisDataY->SetRange(static_cast<double>(levelMin), static_cast<double>(levelMax));
        axisDataY->SetShowRange(static_cast<double>(levelMin + kShowInsideLevelMin),
                                static_cast<double>(levelMax - kShowInsideLevelMax));
    }
    spectrumView->SetSpectrum(data, count);
}

void TarnSpectrumControl::FindMinMax(const float *data, int count, float &minimum, float &maximum)
{
    // The comparisons are false for NaN: a NaN becomes the minimum until the next
    // value, and the maximum only when it comes first.
    minimum = data[0];
    maximum = data[0];
    for (int i = 1; i < count; ++i) {
        const float d = data[i];
        if (!(d > minimum))
            minimum = d;
        if (d > maximum)
            maximum = d;
    }
}

void TarnSpectrumControl::SelectFrequency(double frequency)
{
    // Origin() is the start frequency as a double unless a signed start is set.
    signalResults->SelectByFrequency(frequency - bottomAxis->Origin());
}

void TarnSpectrumControl::SetExtended(bool on, std::optional<double> signedStart)
{
    if (on && overlay == nullptr)
        overlay = new TarnSpectrumOverlay(this);
    if (!on) {
        delete overlay;
        overlay = nullptr;
        signedStart.reset();
    }
    bottomAxis->SetRoundTicks(on);
    bottomAxis->SetSignedStart(signedStart);
    rightAxis->SetRoundTicks(on);
    spectrumView->SetRoundLevels(on);
}

void TarnSpectrumControl::ResetZoom()
{
    axisDataX->SetShowRange(axisDataX->RangeMin(), axisDataX->RangeMax());
    if (levelMin == -999.0f && levelMax == -999.0f)
        axisDataY->SetShowRange(kInitialShowLevelMin, kInitialShowLevelMax);
    else
        axisDataY->SetShowRange(static_cast<double>(levelMin + kShowInsideLevelMin),
                                static_cast<double>(levelMax - kShowInsideLevelMax));
}

void TarnSpectrumControl::SetSelectIndexCallback(SelectIndexChangedCallback callback)
{
    selectIndexCallback = callback;
}

void TarnSpectrumControl::sts_SelectIndex(int idx)
{
    if (selectIndexCallback != nullptr)
        selectIndexCallback(idx);
}
