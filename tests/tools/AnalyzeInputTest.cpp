// What an analysed input tells the library's requests, linked directly: the
// bound of dataBytes where headers leave a rest that is no whole sample.

#include <gtest/gtest.h>

#include "tools/AnalyzeCommand.h"
#include "tools/SampleFormat.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

TEST(AnalyzeInput, DataBytesBoundTheFramesOnlyWhereARestIsNoWholeSample)
{
    struct Case {
        const char *what;
        int64_t fileBytes, channels, headerBytes, startSample, endSample;
        uint64_t dataBytes;
    };
    // ci16_le: 4 bytes per sample of one channel.
    const Case cases[] = {
        {"whole samples to the end", 4000, 1, 0, 0, 500, 0},
        {"a rest of 3 bytes", 4003, 1, 0, 0, 500, 2000},
        {"the header takes the odd bytes", 4003, 1, 3, 100, 600, 0},
        {"a rest from a later start", 4003, 1, 0, 100, 600, 2400},
        {"two channels, half a sample left", 4004, 2, 0, 0, 250, 2000},
        {"a start beyond the file", 100, 1, 0, 1000, 1100, 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(dir.filePath(QStringLiteral("rec.sigmf-data")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(static_cast<int>(c.fileBytes), '\0'));
        file.close();
        AnalyzeCommand::Input input;
        input.dataPath = file.fileName();
        input.setFormat(*SampleFormat::fromName(QStringLiteral("ci16_le")));
        input.channelCount = c.channels;
        EXPECT_EQ(input.dataBytesFor(c.headerBytes, c.startSample, c.endSample), c.dataBytes);
    }
}

} // namespace
