// The log10f kernel's start-up choice, reported on stderr with TARNSCOPE_DEBUG
// set. The choice is made once per process, so each case makes it in a child
// of its own; this program never makes it itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "dsp/core/TarnLog10.h"

namespace {

struct Report
{
    int kernel = -1; // the child's choice, as its exit status
    std::string err;
};

// debug: the value of TARNSCOPE_DEBUG in the child, nullptr for unset.
Report ChooseInChild(const char *debug)
{
    Report report;
    int fds[2];
    if (pipe(fds) != 0)
        return report;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (debug != nullptr)
            setenv("TARNSCOPE_DEBUG", debug, 1);
        else
            unsetenv("TARNSCOPE_DEBUG");
        float value = 100.0f;
        Log10fArray(&value, &value, 1);
        _exit(static_cast<int>(ActiveLog10Kernel()));
    }
    close(fds[1]);
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        report.err.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        report.kernel = WEXITSTATUS(status);
    return report;
}

TEST(Log10Debug, TheChoiceIsOneLineOnStderrOnlyWhenAsked)
{
    struct Case {
        const char *debug;
        bool reported;
    };
    for (const Case &c : {Case{"1", true}, Case{"yes", true}, Case{"", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.debug ? std::string("TARNSCOPE_DEBUG=") + c.debug : std::string("TARNSCOPE_DEBUG unset"));
        const Report report = ChooseInChild(c.debug);
        ASSERT_GE(report.kernel, 0) << "the child ended abnormally";
        if (!c.reported) {
            EXPECT_EQ(report.err, "");
            continue;
        }
        const std::string prefix =
            std::string("tarnscope: log10f: ") + Log10KernelName(static_cast<TarnLog10Kernel>(report.kernel)) + ", as ";
        EXPECT_EQ(report.err.rfind(prefix, 0), 0u) << report.err;
        EXPECT_GT(report.err.size(), prefix.size() + 1) << "a reason follows";
        EXPECT_EQ(report.err.find('\n'), report.err.size() - 1) << "one line: " << report.err;
    }
}

} // namespace
