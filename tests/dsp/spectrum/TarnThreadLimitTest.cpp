// TARNSCOPE_THREADS is read once, when the pool starts: a program of its own
// that sets it before anything computes, after children of it (which start
// pools of their own) have tried other values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "dsp/spectrum/TarnThreadPool.h"

namespace {

int Cores()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

struct Start
{
    int capacity = -1; // the child's pool, as its exit status (255 at most)
    std::string err;
};

// Starts the pool in a child with TARNSCOPE_THREADS set to value, and uses it
// twice, so that anything it reports is seen as often as it is printed.
Start StartInChild(const std::string &value)
{
    Start start;
    int fds[2];
    if (pipe(fds) != 0)
        return start;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        setenv("TARNSCOPE_THREADS", value.c_str(), 1);
        TarnThreadPool::Instance().ParallelFor(64, 0, [](std::size_t, int) {});
        _exit(std::min(TarnThreadPool::Instance().Capacity(), 255));
    }
    close(fds[1]);
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        start.err.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        start.capacity = WEXITSTATUS(status);
    return start;
}

// A positive integer caps the pool, beyond the cores too (the cores then);
// anything else is one line on stderr and the whole pool.
TEST(ThreadLimit, MalformedValuesAreReportedOnceAndGiveAllCores)
{
    const int cores = Cores();
    const std::string refused = "is not a positive integer; using all " + std::to_string(cores) + " cores\n";
    const struct {
        std::string value;
        int capacity;
        std::string err; // empty: nothing reported
    } cases[] = {
        {"1", 1, ""},
        {"0003", std::min(cores, 3), ""},
        {"100000", cores, ""},
        {"99999999999999999999999", cores, ""},
        {"", cores, ""},
        {"0", cores, "tarnscope: TARNSCOPE_THREADS '0' " + refused},
        {"-1", cores, "tarnscope: TARNSCOPE_THREADS '-1' " + refused},
        {"junk", cores, "tarnscope: TARNSCOPE_THREADS 'junk' " + refused},
        {"4x", cores, "tarnscope: TARNSCOPE_THREADS '4x' " + refused},
        {" 4", cores, "tarnscope: TARNSCOPE_THREADS ' 4' " + refused},
        {"2\n\x1b[2J", cores, "tarnscope: TARNSCOPE_THREADS '2\\x0a\\x1b[2J' " + refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("TARNSCOPE_THREADS='" + c.value + "'");
        const Start start = StartInChild(c.value);
        EXPECT_EQ(start.capacity, std::min(c.capacity, 255));
        EXPECT_EQ(start.err, c.err);
    }
}

TEST(ThreadLimit, EnvironmentCapsThePoolCallerIncluded)
{
    ASSERT_EQ(setenv("TARNSCOPE_THREADS", "2", 1), 0);
    const int cores = Cores();
    TarnThreadPool &pool = TarnThreadPool::Instance();
    EXPECT_EQ(pool.Capacity(), std::min(cores, 2));
    EXPECT_EQ(pool.Participants(0), pool.Capacity());
    EXPECT_EQ(pool.Participants(64), pool.Capacity());
}

} // namespace
