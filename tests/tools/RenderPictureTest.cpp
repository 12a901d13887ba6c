// render's picture options, linked directly: the largest pictures the library
// draws are accepted, and one pixel more in either direction is refused as a
// usage error before anything is computed.

#include <gtest/gtest.h>

#include "tarnscope.h"
#include "tests/tools/ToolErrorCheck.h"
#include "tools/CommandLine.h"
#include "tools/RenderPicture.h"
#include "tools/ToolError.h"

#include <QString>
#include <QStringList>

namespace {

// Goes through the same steps as a command line: register the options, parse, then read them with
// the view's size. An exception from read passes through to the caller, which is what the accepted
// and refused cases tell apart.
RenderPicture readPicture(const QString &options, int width, int height)
{
    CommandLine line(QStringLiteral("tarnscope render"), QStringLiteral("A test."));
    RenderPicture::addOptions(line);
    EXPECT_TRUE(line.parse(options.split(QLatin1Char(' '), Qt::SkipEmptyParts), 0, 0));
    return RenderPicture::read(line, width, height);
}

TEST(RenderPictureTest, PicturesUpToTheLibrarysLimitAndNoLarger)
{
    // Stops the build if the limit moves, since the sizes below would otherwise no longer sit on
    // its edge.
    static_assert(TARN_MAX_RENDER_PIXELS == 16384 * 16384, "the cases below are at 16384 x 16384");
    // The limit is on the area, not on each side: 16383 x 16385 passes although its height is
    // above 16384. The stacked cases fit a picture twice as high: 16384 x 8192 gives 16384 x
    // 16384, exactly the limit, while a height of 8193 gives 16386 rows and is refused.
    const struct {
        const char *options;
        int width, height;
        bool accepted;
    } cases[] = {
        {"", 16384, 16384, true},
        {"--scale 2", 8192, 8192, true},
        {"--scale 4", 4096, 4096, true},
        {"--scale 3", 5461, 5461, true},       // 16383 x 16383
        {"--scale 2.5", 6553, 6554, true},     // 16382.5 rounded up: 16383 x 16385, 2^28 - 1
        {"--spectrogram --stacked", 16384, 8192, true},
        {"--spectrogram --stacked --scale 2", 8192, 4096, true},
        {"--scale 2", 8193, 8192, false},
        {"--scale 2", 8192, 8193, false},
        {"--scale 4", 4096, 4097, false},
        {"--scale 3", 5462, 5461, false},      // 16386 x 16383
        {"--scale 2.5", 6554, 6554, false},    // 16385 x 16385
        {"--spectrogram --stacked", 16384, 8193, false},
        {"--spectrogram --stacked --scale 2", 8192, 8192, false},
    };
    for (const auto &c : cases) {
        // Names the size and options in a failure, as the assertions below do not show them.
        SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(c.width).arg(c.height).arg(QLatin1String(c.options)).toStdString());
        if (c.accepted)
            EXPECT_NO_THROW(readPicture(QLatin1String(c.options), c.width, c.height));
        else
            ExpectToolError([&] { readPicture(QLatin1String(c.options), c.width, c.height); }, ToolError::Usage,
                            QStringLiteral("makes a picture of"));
    }
}

} // namespace
