/*
 * Checks the progress line in two ways: its text by calling render directly, and its timing by
 * running bars against an in-memory stream. Both bars share that stream and buffer, so the quick
 * one must leave them empty before the slow one writes. Each bar lives in its own block, because
 * leaving the block ends the bar and its output is judged afterwards.
 */
#include <gtest/gtest.h>

#include "tools/ProgressBar.h"

#include <cstdio>
#include <thread>

namespace {

TEST(ProgressBarTest, RendersTheFractionAndTheFiles)
{
    struct Case {
        double fraction;
        int done, jobs;
        const char *line;
    };
    const Case cases[] = {
        {0.0, 0, 1, "[........................................]   0%"},
        {0.5, 0, 1, "[####################....................]  50%"},
        {0.999, 0, 1, "[#######################################.]  99%"},
        {1.0, 1, 1, "[########################################] 100%"},
        {1.5, 1, 1, "[########################################] 100%"},
        {-0.1, 0, 1, "[........................................]   0%"},
        {0.25, 3, 12, "[##########..............................]  25%  3 of 12 files"},
    };
    // Cells and percent round down: 0.999 of 40 cells is 39.96, drawn as 39 with 99%, so a full
    // bar means finished.
    for (const Case &c : cases)
        EXPECT_EQ(ProgressBar::render(c.fraction, c.done, c.jobs).toStdString(), c.line) << c.fraction;
}

// Drawn after the delay only, and the line is cleared at the end.
TEST(ProgressBarTest, DrawsOnlyLongWorkAndClearsItsLine)
{
    char buffer[8192] = {};
    // The size passed is one short, so the last byte stays zero and the buffer can be read as a
    // string.
    std::FILE *stream = fmemopen(buffer, sizeof buffer - 1, "w");
    ASSERT_NE(stream, nullptr);
    {
        ProgressBar quick(1, true, stream);
        quick.set(0, 0.5);
    }
    std::fflush(stream);
    EXPECT_STREQ(buffer, "") << "nothing for work shorter than the delay";
    {
        ProgressBar slow(2, true, stream);
        // Job 0 of 2 complete and job 1 untouched makes 50%.
        slow.set(0, 1.0);
        std::this_thread::sleep_for(ProgressBar::kDelay + 3 * ProgressBar::kInterval);
    }
    // Closing flushes the stream, so the buffer may be read only after this.
    std::fclose(stream);
    const std::string text = buffer;
    EXPECT_NE(text.find("\r[####################....................]  50%  1 of 2 files"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << "ends with the line cleared";
}

} // namespace
