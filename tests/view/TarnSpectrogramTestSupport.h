#pragma once

#include <memory>
#include <vector>

#include "view/TarnSpectrogramMatrixSource.h"

class TarnSpectrogramView;

// Helpers of the spectrogram tests.
namespace TarnSpectrogramTest {

// Rebuilds the view's frame and lets the tiles it asks for arrive, until a
// frame needs no tile that is not cached.
void Settle(TarnSpectrogramView &view);

std::shared_ptr<TarnSpectrogramMatrixSource> Matrix(const std::vector<float> &levels, int rows, int bins,
                                                     double duration, double span);

} // namespace TarnSpectrogramTest
