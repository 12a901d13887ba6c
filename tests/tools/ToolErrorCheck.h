#pragma once

#include "tools/ToolError.h"

#include <QString>

#include <functional>

// Runs f, which must throw a ToolError of the kind whose message contains part.
void ExpectToolError(const std::function<void()> &f, ToolError::Kind kind, const QString &part);
