/*
 * Defines the source interface's virtual destructor out of line.
 */
#include "view/TarnSpectrogramSource.h"

TarnSpectrogramSource::~TarnSpectrogramSource() = default;
