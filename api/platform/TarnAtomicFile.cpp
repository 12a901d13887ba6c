#include "api/platform/TarnAtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a name for the new file is drawn before giving up; names clash
// only with files of concurrent writers beside the same target.
constexpr int kNameAttempts = 64;

std::string DirectoryOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a hidden file beside path that nobody else uses: ".NAME.XXXXXX".
std::string TemporaryNameBeside(const std::string &path, std::mt19937_64 &random)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = DirectoryOf(path) + "/." + BaseNameOf(path) + '.';
    for (int i = 0; i < 8; ++i)
        name += kDigits[random() % (sizeof kDigits - 1)];
    return name;
}

} // namespace

TarnAtomicFile::TarnAtomicFile(std::string path) : m_path(std::move(path)) {}

TarnAtomicFile::~TarnAtomicFile()
{
    Discard();
}

bool TarnAtomicFile::Fail(int error)
{
    if (m_error.empty())
        m_error = std::strerror(error != 0 ? error : EIO);
    Discard();
    return false;
}

bool TarnAtomicFile::Open()
{
    if (!m_error.empty() || m_fd >= 0)
        return m_error.empty();
    struct stat link;
    if (lstat(m_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(m_path.c_str(), resolved) != nullptr)
            m_path = resolved;
    }
    struct stat target;
    const bool exists = stat(m_path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT)
        return Fail(errno);
    if (exists && S_ISDIR(target.st_mode))
        return Fail(EISDIR);
    if (exists && !S_ISREG(target.st_mode)) {
        // A device or a pipe cannot be replaced; it is written as it is.
        m_fd = open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return m_fd >= 0 || Fail(errno);
    }

    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ static_cast<uint64_t>(getpid()));
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt) {
        const std::string name = TemporaryNameBeside(m_path, random);
        // 0666 less the umask, as any new file; an existing target's mode below.
        m_fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_temporary = name;
        else if (errno != EEXIST)
            return Fail(errno);
    }
    if (m_fd < 0)
        return Fail(EEXIST);
    if (!exists)
        return true;
    struct stat created;
    if (fstat(m_fd, &created) != 0)
        return Fail(errno);
    if (created.st_uid != target.st_uid || created.st_gid != target.st_gid) {
        // The owner first: changing it may clear set-id bits, which the mode then restores.
        if (fchown(m_fd, target.st_uid, target.st_gid) != 0) {
            const bool groupSet = created.st_gid == target.st_gid || fchown(m_fd, static_cast<uid_t>(-1), target.st_gid) == 0;
            m_ownerKept = created.st_uid == target.st_uid && groupSet;
        }
    }
    if (fchmod(m_fd, target.st_mode & 07777) != 0)
        return Fail(errno);
    return true;
}

bool TarnAtomicFile::Write(const void *data, std::size_t bytes)
{
    if (m_fd < 0 || m_finished)
        return m_error.empty() ? Fail(EBADF) : false;
    const char *next = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t written = write(m_fd, next, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Fail(errno);
        if (written == 0)
            return Fail(ENOSPC);
        next += written;
        bytes -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TarnAtomicFile::Finish()
{
    if (m_fd < 0 || m_finished)
        return m_finished || (m_error.empty() ? Fail(EBADF) : false);
    // Some file systems report a full disk only here. Pipes and devices cannot be synced.
    if (!m_temporary.empty() && fsync(m_fd) != 0 && errno != EINVAL)
        return Fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    // After an interrupted close the descriptor is gone on Linux; only other errors lose data.
    if (close(fd) != 0 && errno != EINTR)
        return Fail(errno);
    m_finished = true;
    return true;
}

bool TarnAtomicFile::Rename()
{
    if (!m_finished)
        return m_error.empty() ? Fail(EBADF) : false;
    if (m_temporary.empty())
        return true;
    if (rename(m_temporary.c_str(), m_path.c_str()) != 0)
        return Fail(errno);
    m_temporary.clear();
    // The rename itself reaches the disk with the directory.
    const int directory = open(DirectoryOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

void TarnAtomicFile::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}
