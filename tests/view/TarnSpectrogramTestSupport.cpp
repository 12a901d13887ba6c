/*
 * Brings a view to a stable frame by alternating rebuilds with waits for its tile cache, and
 * builds matrix sources for the tests.
 */
#include "tests/view/TarnSpectrogramTestSupport.h"

#include <QCoreApplication>

#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnSpectrogramView.h"

namespace TarnSpectrogramTest {

void Settle(TarnSpectrogramView &view)
{
    // Bounded: a cache too small for a frame may refuse tiles for good.
    for (int round = 0; round < 64; ++round) {
        view.RebuildFrame();
        if (view.Cache()->PendingCount() == 0)
            break;
        view.Cache()->WaitForDone();
        // Anything the finished work queued for this thread is delivered here.
        QCoreApplication::processEvents();
    }
    view.RebuildFrame();
}

std::shared_ptr<TarnSpectrogramMatrixSource> Matrix(const std::vector<float> &levels, int rows, int bins,
                                                     double duration, double span)
{
    // Only the pointer is passed, so levels must hold rows * bins values.
    return std::make_shared<TarnSpectrogramMatrixSource>(levels.data(), rows, bins, duration, span);
}

} // namespace TarnSpectrogramTest
