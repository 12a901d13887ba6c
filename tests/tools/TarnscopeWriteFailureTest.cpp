// What the tool writes when the disk is full, and whose file it leaves: every
// file is replaced whole or not at all, with an error that names the cause,
// and a rewritten file keeps its owner, group and mode.

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"
#include "tests/tools/ToolTestBase.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The room left on the full disk: less than any file written below, more than none.
constexpr qint64 kRoomBytes = 4096;

QByteArray readBytes(const QString &file)
{
    QFile stream(file);
    return stream.open(QIODevice::ReadOnly) ? stream.readAll() : QByteArray("(unreadable)");
}

QStringList split(const QString &arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class WriteFailureTest : public ToolTestBase
{
protected:
    void SetUp() override
    {
        ToolTestBase::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("disk")));
        const QByteArray disk = QFile::encodeName(path(QStringLiteral("disk")));
        m_mounted = geteuid() == 0 && mount("tmpfs", disk.constData(), "tmpfs", 0, "size=2m,mode=0755") == 0;
        // A recording of two bands with a long list of annotations of others,
        // so that its rewritten metadata outgrows the room left.
        const QStringList generate = split("generate rec.sigmf-data --complex --sample-rate 1e6 --center 1e8 --seconds 0.05 "
                                           "--signal=-200000:150000:20 --signal=200000:150000:30");
        ToolProcess::ExpectClean(run(generate), generate);
        QJsonObject root = QJsonDocument::fromJson(readBytes(onDisk(QStringLiteral("rec.sigmf-meta")))).object();
        QJsonArray annotations = root.value(QStringLiteral("annotations")).toArray();
        for (int i = 0; i < 200; ++i)
            annotations << QJsonObject{{QStringLiteral("core:sample_start"), i},
                                       {QStringLiteral("core:comment"), QStringLiteral("noted by hand, number %1").arg(i)}};
        root.insert(QStringLiteral("annotations"), annotations);
        writeBytes(onDisk(QStringLiteral("rec.sigmf-meta")), QJsonDocument(root).toJson());
        writeBytes(onDisk(QStringLiteral("old.csv")), "an older spectrum\n");
        writeBytes(onDisk(QStringLiteral("old.png")), "an older picture\n");
    }

    void TearDown() override
    {
        if (m_mounted)
            umount2(QFile::encodeName(path(QStringLiteral("disk"))).constData(), MNT_DETACH);
    }

    QString onDisk(const QString &name) const { return path(QStringLiteral("disk/") + name); }

    // Fills the disk up to kRoomBytes: the tmpfs with a file, or else the
    // preloaded write() of the tool's later runs.
    void fill()
    {
        m_full = true;
        if (!m_mounted)
            return;
        QFile filler(onDisk(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - kRoomBytes)));
    }

    // The disk's files and their bytes, the filler aside.
    QMap<QString, QByteArray> contents() const
    {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(path(QStringLiteral("disk"))).entryList(QDir::Files | QDir::Hidden))
            if (name != QLatin1String("filler"))
                files.insert(name, readBytes(onDisk(name)));
        return files;
    }

    ToolResult run(const QStringList &arguments, const QStringList &wrapper = {}) const
    {
        QProcessEnvironment environment = toolEnvironment();
        if (m_full && !m_mounted) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARN_SHORT_WRITE_PATH));
            environment.insert(QStringLiteral("TARN_SHORT_WRITE_BYTES"), QString::number(kRoomBytes));
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        }
        QStringList programArguments = wrapper;
        programArguments << QStringLiteral(TARN_TOOL_PATH) << arguments;
        const QString program = programArguments.takeFirst();
        return ToolProcess::Run(program, programArguments, environment, path(QStringLiteral("disk")));
    }

    bool m_mounted = false;
    bool m_full = false;
};

// Each command on a full disk fails with the cause and leaves every file as it was.
TEST_F(WriteFailureTest, FullDiskLeavesEveryFileWhole)
{
    const struct {
        const char *arguments;
        const char *written;
    } cases[] = {
        {"analyze rec.sigmf-data --annotate", "rec.sigmf-meta"},
        {"analyze rec.sigmf-data --spectrum old.csv", "old.csv"},
        {"generate rec.sigmf-data --complex --sample-rate 1e6 --seconds 0.05", "rec.sigmf-data"},
        {"render rec.sigmf-data -o old.png", "old.png"},
        {"render rec.sigmf-data --spectrogram -o old.png", "old.png"},
    };
    fill();
    const QMap<QString, QByteArray> before = contents();
    ASSERT_EQ(before.size(), 4);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolResult result = run(split(QString::fromLatin1(c.arguments)));
        ToolProcess::ExpectOneLineError(
            result, 1, QStringLiteral("cannot write %1: No space left on device").arg(QString::fromLatin1(c.written)));
        const QMap<QString, QByteArray> after = contents();
        EXPECT_EQ(after.keys(), before.keys()) << "files left behind or lost";
        for (const QString &name : before.keys())
            EXPECT_TRUE(after.value(name) == before.value(name)) << name.toStdString() << " changed";
    }
}

// --annotate as root keeps a file of another user that user's, with its mode;
// without the right to give files away it says so.
TEST_F(WriteFailureTest, AnnotateKeepsTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const QString meta = onDisk(QStringLiteral("rec.sigmf-meta"));
    const QByteArray encoded = QFile::encodeName(meta);
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(chown(encoded.constData(), kOther, kOther), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(encoded.constData(), 0640), 0);

    ToolProcess::ExpectClean(run(split("analyze rec.sigmf-data --annotate")), {});
    struct stat status {};
    ASSERT_EQ(stat(encoded.constData(), &status), 0);
    EXPECT_EQ(status.st_uid, kOther);
    EXPECT_EQ(status.st_gid, kOther);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    const ToolResult result = run(split("analyze rec.sigmf-data --annotate"),
                                  {QStringLiteral("setpriv"), QStringLiteral("--bounding-set=-chown")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("tarnscope: warning: rec.sigmf-meta now belongs to this user")))
        << result.err.toStdString();
    ASSERT_EQ(stat(encoded.constData(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

} // namespace
