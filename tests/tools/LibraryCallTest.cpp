// The tool's side of a library call: the progress callback it hands over and
// the ToolError a status becomes.

#include <gtest/gtest.h>

#include "tools/LibraryCall.h"
#include "tests/tools/ToolErrorCheck.h"

#include <stdexcept>

namespace {

// Calls the installed callback by hand, as the library would, with a function that can continue,
// cancel or throw. Only 0 lets a computation go on, so both a true return and an exception must
// come back as non-zero.
TEST(LibraryCallTest, ProgressReachesTheFunctionAndStopsWhenItThrows)
{
    TarnSpectrumRequest request{};
    LibraryCall::setProgress(request, {});
    EXPECT_EQ(request.progress, nullptr) << "no function, no callback";

    // No fraction is negative, so a changed value proves that the function ran.
    double seen = -1.0;
    bool stop = false;
    const std::function<bool(double)> progress = [&](double fraction) {
        if (fraction > 0.9)
            throw std::runtime_error("out of memory for the bar");
        seen = fraction;
        return stop;
    };
    LibraryCall::setProgress(request, progress);
    // Fatal, because the next lines call through this pointer.
    ASSERT_NE(request.progress, nullptr);
    EXPECT_EQ(request.progress(0.25, request.progressUserData), 0);
    EXPECT_EQ(seen, 0.25);
    stop = true;
    EXPECT_NE(request.progress(0.5, request.progressUserData), 0) << "true cancels";
    EXPECT_NE(request.progress(1.0, request.progressUserData), 0) << "an exception cancels, and stays on this side";
}

// Success passes silently. Cancelling has a wording of its own that names just the input and drops
// the library's text, while other errors join operation, input and that text.
TEST(LibraryCallTest, StatusBecomesToolError)
{
    EXPECT_NO_THROW(LibraryCall::check({TARN_OK, ""}, QStringLiteral("spectrum"), QStringLiteral("a.cf32")));
    ExpectToolError([] { LibraryCall::check({TARN_ERROR_CANCELLED, "cancelled"}, QStringLiteral("spectrum"),
                                            QStringLiteral("a.cf32")); },
                    ToolError::Cancelled, QStringLiteral("interrupted: a.cf32 was not analysed"));
    ExpectToolError([] { LibraryCall::check({TARN_ERROR_SHORT_INPUT, "too short"}, QStringLiteral("spectrogram"),
                                            QStringLiteral("b.ci16")); },
                    ToolError::Failure, QStringLiteral("cannot compute the spectrogram of b.ci16: too short"));
}

} // namespace
