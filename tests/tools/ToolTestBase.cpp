/*
 * Prepares the temporary folder in which a test runs the tool, and builds the environment the tool
 * gets there. SetUp has to make the runtime folder before toolEnvironment hands out its path.
 */
#include "tests/tools/ToolTestBase.h"

#include <QDir>
#include <QFile>

void ToolTestBase::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("runtime")));
    // Qt warns about a runtime folder that others can access, so the mode is 0700.
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QProcessEnvironment ToolTestBase::toolEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    // Under LeakSanitizer the list of used suppressions (fontconfig's caches,
    // when the tool draws) would land on the stderr that the checks read.
    const QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
    // Options are separated by colons: "a=1" becomes "a=1:print_suppressions=0", while an empty
    // value gets no leading colon.
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       lsan + (lsan.isEmpty() ? "" : ":") + QStringLiteral("print_suppressions=0"));
    return environment;
}

void ToolTestBase::writeBytes(const QString &file, const QByteArray &content)
{
    QFile stream(file);
    ASSERT_TRUE(stream.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(stream.write(content), content.size());
}
