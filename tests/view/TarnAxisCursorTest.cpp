// The compiled-in zoom cursors: file layout, loading through Qt's icon
// reader, the pictures they were drawn from, and the generator script.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// The first letter of each name also selects the generator picture, and the part before the dot
// becomes the test's suffix, so a new entry needs a picture variable to match.
const char *const kCursorNames[] = {"xZoomIn.cur", "yZoomIn.cur"};

QString resourcePath(const char *name)
{
    return QStringLiteral(":/MainWindow/Resources/") + QLatin1String(name);
}

QString sourcePath(const QString &relative)
{
    return QDir(QStringLiteral(TARN_SOURCE_DIR)).filePath(relative);
}

QByteArray readFile(const QString &path)
{
    // A file that can't be opened gives an empty array, the same as an empty file. Two unreadable
    // files would therefore compare equal, which is why callers check the size as well as the
    // content.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

quint16 u16(const QByteArray &data, int offset)
{
    // Reads two bytes at any alignment, whatever the host's byte order. The offset isn't checked
    // against the array's length, so the caller must have asserted the size first.
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(data.constData()) + offset);
}

quint32 u32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData()) + offset);
}

// The 32 rows between bars of one picture in the generator script.
QStringList picture(const QString &script, const QString &variable)
{
    const int start = script.indexOf(variable + QStringLiteral(" = \"\"\""));
    // The 6 is the length of the text after the variable name: space, equals sign, space and three
    // quotes. Without it the search would stop at the opening quotes and the block would be empty.
    const int end = script.indexOf(QStringLiteral("\"\"\""), start + variable.size() + 6);
    QStringList rows;
    if (start < 0 || end < 0)
        return rows;
    const QString block = script.mid(start, end - start);
    // The dot doesn't match a line break, so a row must hold exactly 32 characters between its
    // bars. A shorter row yields no match and shows up as a wrong row count in the caller.
    const QRegularExpression row(QStringLiteral("\\|(.{32})\\|"));
    auto it = row.globalMatch(block);
    while (it.hasNext())
        rows << it.next().captured(1);
    return rows;
}

using ZoomCursorFiles = ::testing::TestWithParam<const char *>;

TEST_P(ZoomCursorFiles, AreCompiledInAsUncompressedCursorsOf326Bytes)
{
    QResource resource(resourcePath(GetParam()));
    ASSERT_TRUE(resource.isValid()) << "resource " << resourcePath(GetParam()).toStdString() << " registered";
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    // Reading through QFile unpacks a compressed resource, so the content checks below would pass
    // either way; the storage form has to be asked of QResource.
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
#endif
    const QByteArray data = readFile(resourcePath(GetParam()));
    // 326 is the 22 bytes of directory and entry plus 304 for the image: header 40, two palette
    // colours 8, and 128 each for picture and mask (32 rows of 4 bytes). It is an assertion
    // because the field reads below need at least 38 bytes.
    ASSERT_EQ(data.size(), 326);
    EXPECT_EQ(data, readFile(sourcePath(QStringLiteral("Resources/") + GetParam())));

    // ICONDIR: reserved 0, type 2 (cursor), one image.
    EXPECT_EQ(u16(data, 0), 0);
    EXPECT_EQ(u16(data, 2), 2);
    EXPECT_EQ(u16(data, 4), 1);
    // Entry: 32 x 32, two colours, hotspot (16, 2), 304 bytes at offset 22.
    EXPECT_EQ(quint8(data[6]), 32);
    EXPECT_EQ(quint8(data[7]), 32);
    EXPECT_EQ(quint8(data[8]), 2);
    EXPECT_EQ(u16(data, 10), 16);
    EXPECT_EQ(u16(data, 12), 2);
    EXPECT_EQ(u32(data, 14), 304u);
    EXPECT_EQ(u32(data, 18), 22u);
    // BITMAPINFOHEADER: 40 bytes, 32 wide, 64 high (image and mask), 1 bpp.
    EXPECT_EQ(u32(data, 22), 40u);
    EXPECT_EQ(u32(data, 26), 32u);
    EXPECT_EQ(u32(data, 30), 64u);
    EXPECT_EQ(u16(data, 34), 1);
    EXPECT_EQ(u16(data, 36), 1);
}

TEST_P(ZoomCursorFiles, LoadThroughTheIconReaderAsTheirPictures)
{
    const QPixmap pixmap(resourcePath(GetParam()));
    ASSERT_FALSE(pixmap.isNull()) << "Qt's icon reader loads the cursor";
    ASSERT_EQ(pixmap.size(), QSize(32, 32));

    // "xZoomIn.cur" is compared with X_ZOOM_IN; a name that doesn't begin with x falls through to
    // Y_ZOOM_IN.
    const QString variable = QString::fromLatin1(GetParam()).startsWith('x') ? QStringLiteral("X_ZOOM_IN")
                                                                            : QStringLiteral("Y_ZOOM_IN");
    const QStringList rows =
        picture(QString::fromUtf8(readFile(sourcePath(QStringLiteral("Resources/make_cursors.py")))), variable);
    // Must stop the test on failure, since the pixel loop indexes 32 rows without checking.
    ASSERT_EQ(rows.size(), 32) << "picture " << variable.toStdString() << " in the generator";

    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int black = 0, white = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const QChar c = rows[y][x];
            // A space in the picture means transparent, a hash black, and whatever else stands
            // there counts as white.
            if (c == ' ') {
                EXPECT_EQ(pixel.alpha(), 0) << "transparent at (" << x << ", " << y << ")";
            } else {
                const QColor expected = c == '#' ? QColor(Qt::black) : QColor(Qt::white);
                EXPECT_EQ(pixel, expected) << (c == '#' ? "black" : "white") << " at (" << x << ", " << y << ")";
                (c == '#' ? black : white)++;
            }
        }
    }
    // A blank picture and a fully transparent cursor would agree pixel for pixel; the two counts
    // make such an empty match fail.
    EXPECT_GT(black, 50);
    EXPECT_GT(white, 50);
}

INSTANTIATE_TEST_SUITE_P(Cursors, ZoomCursorFiles, ::testing::ValuesIn(kCursorNames),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // The dot isn't allowed in a test name, so the extension is cut off:
                             // "xZoomIn.cur" gives "xZoomIn".
                             return QString::fromLatin1(info.param).section('.', 0, 0).toStdString();
                         });

TEST(ZoomCursorGenerator, RegeneratesTheCommittedFilesByteForByte)
{
#ifndef TARN_PYTHON3
    GTEST_SKIP() << "no Python 3 interpreter was found at configure time";
#else
    // The script writes into a temporary directory, which leaves the committed files alone and
    // goes away with this object.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess python;
    python.start(QStringLiteral(TARN_PYTHON3),
                 {sourcePath(QStringLiteral("Resources/make_cursors.py")), out.path()});
    // Also false when the interpreter can't be started, so the exit checks below see a finished
    // process.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    for (const char *name : kCursorNames) {
        const QByteArray generated = readFile(QDir(out.path()).filePath(QLatin1String(name)));
        // Catches a file the script didn't write, which would read as empty.
        EXPECT_EQ(generated.size(), 326) << name;
        EXPECT_TRUE(generated == readFile(sourcePath(QStringLiteral("Resources/") + name)))
            << name << " differs from the committed file";
    }
#endif
}

} // namespace
