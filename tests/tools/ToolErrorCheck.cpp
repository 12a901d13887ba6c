/*
 * Turns an expected ToolError into non-fatal gtest failures: no throw, another kind or a message
 * without the part is reported, while other exceptions pass through.
 */
#include "tests/tools/ToolErrorCheck.h"

#include <gtest/gtest.h>

void ExpectToolError(const std::function<void()> &f, ToolError::Kind kind, const QString &part)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected one with '" << part.toStdString() << "'";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.exitCode(), kind) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(part))
            << "expected '" << part.toStdString() << "' in '" << error.message().toStdString() << "'";
    }
}
