/*
 * Keeps a private copy of the detected signals and derives one frequency interval from each, at
 * the same index. Loading new records rebuilds the intervals and drops the selection; a lookup by
 * frequency searches the intervals, not the records. Listeners are told after the state has
 * changed, so they can read it back from their slots.
 */
#include "view/TarnSignalResults.h"

#include <cstring>

TarnSignalResults::TarnSignalResults(QObject *parent) : QObject(parent) {}

TarnSignalResults::~TarnSignalResults()
{
    delete[] records;
}

void TarnSignalResults::SetResults(const TarnSignalRecord *source, int count)
{
    if (count < 0 || source == nullptr)
        count = 0;
    if (count != recordCount) {
        delete[] records;
        // Cleared before the allocation: if new throws, the destructor must not delete the old
        // array again.
        records = nullptr;
        recordCount = 0;
        if (count != 0)
            records = new TarnSignalRecord[static_cast<size_t>(count)];
        recordCount = count;
    }
    if (count != 0)
        std::memcpy(records, source, sizeof(TarnSignalRecord) * static_cast<size_t>(count));
    UpdateRectAreas();
}

void TarnSignalResults::UpdateRectAreas()
{
    rectAreas.clear();
    // Reset without announcing it: new data does not call the host back.
    currentIndex = -1;
    rectAreas.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) {
        // Centre 100 and bandwidth 20 give the interval (90, 110).
        const double low = records[i].centre - records[i].bandwidth * 0.5;
        rectAreas.append(RectArea(low, low + records[i].bandwidth));
    }
    Q_EMIT sig_RectAreaChanged();
}

void TarnSignalResults::SelectByFrequency(double frequency)
{
    currentIndex = -1;
    for (int i = 0; i < rectAreas.size(); ++i) {
        if (rectAreas[i].first <= frequency && frequency <= rectAreas[i].second) {
            currentIndex = i;
            break;
        }
    }
    Q_EMIT sig_selectIndex(currentIndex);
    Q_EMIT sig_RectAreaChanged();
}

void TarnSignalResults::SelectChanged(int idx)
{
    currentIndex = idx;
    Q_EMIT sig_selectIndex(idx);
    Q_EMIT sig_RectAreaChanged();
}
