#pragma once

#include <cstddef>
#include <string>

// Replaces a file whole or not at all. The bytes go to a new file beside the
// target, which is flushed to the disk, closed and renamed over the target
// only when every byte, the flush and the close succeeded; on any failure, and
// when the object dies uncommitted, the new file is removed and the target is
// left as it was. A target that exists keeps its mode, and its owner and group
// where the process may set them; a symbolic link is followed, so the file it
// names is replaced and the link stays.
class TarnAtomicFile
{
public:
    explicit TarnAtomicFile(std::string path);
    ~TarnAtomicFile();
    TarnAtomicFile(const TarnAtomicFile &) = delete;
    TarnAtomicFile &operator=(const TarnAtomicFile &) = delete;

    // Each returns false on failure, with error() the cause (the C library's
    // text for errno); once one has failed, the others fail too.
    bool Open();
    bool Write(const void *data, std::size_t bytes);
    // Flushes and closes the new file: after it, only Rename is left, so that
    // several files can all be written before any of them replaces its target.
    bool Finish();
    // Renames the finished file over the target.
    bool Rename();
    bool Commit() { return Finish() && Rename(); }
    // Removes the new file; the target stays as it was.
    void Discard();

    const std::string &error() const { return m_error; }
    // False when the target existed under an owner or group that the new file
    // could not be given: the replaced file then belongs to this process's.
    bool ownerKept() const { return m_ownerKept; }

private:
    bool Fail(int error);

    std::string m_path;       // the file replaced (a link's target)
    std::string m_temporary;  // the new file, while it exists
    int m_fd = -1;
    bool m_finished = false;
    bool m_ownerKept = true;
    std::string m_error;
};
