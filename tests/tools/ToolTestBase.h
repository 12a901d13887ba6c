#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A test of the tool run as a child process: a temporary folder for its files
// and an environment of its own.
class ToolTestBase : public ::testing::Test
{
protected:
    void SetUp() override;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // This process's environment with a private XDG_RUNTIME_DIR in the folder,
    // so that Qt has nothing to say about it, and LeakSanitizer's list of
    // suppressions left out: stderr is the tool's alone.
    QProcessEnvironment toolEnvironment() const;

    // Replaces file with content; a failure fails the test.
    static void writeBytes(const QString &file, const QByteArray &content);

    QTemporaryDir m_dir;
};
