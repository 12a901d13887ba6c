/* Preloaded into the tool where no small file system can be mounted: the
 * process's regular files take TARN_SHORT_WRITE_BYTES bytes in all, as a disk
 * with that much room left. The write that crosses the limit is short, and
 * every later one fails with ENOSPC. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long long room = -1;

__attribute__((visibility("default"))) ssize_t write(int fd, const void *buffer, size_t count)
{
    static ssize_t (*next)(int, const void *, size_t);
    if (next == NULL)
        next = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    const char *limit = getenv("TARN_SHORT_WRITE_BYTES");
    struct stat status;
    if (limit == NULL || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return next(fd, buffer, count);
    long long left = __atomic_load_n(&room, __ATOMIC_SEQ_CST);
    if (left < 0) {
        long long initial = -1;
        __atomic_compare_exchange_n(&room, &initial, atoll(limit), 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        left = __atomic_load_n(&room, __ATOMIC_SEQ_CST);
    }
    if (left <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t written = next(fd, buffer, (long long)count > left ? (size_t)left : count);
    if (written > 0)
        __atomic_fetch_sub(&room, (long long)written, __ATOMIC_SEQ_CST);
    return written;
}
