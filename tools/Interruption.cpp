#include "tools/Interruption.h"

#include <atomic>
#include <csignal>

namespace {

// A lock-free atomic is safe to store from a signal handler.
std::atomic<bool> g_raised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void onInterrupt(int)
{
    g_raised.store(true);
}

} // namespace

void Interruption::install()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool Interruption::raised()
{
    return g_raised.load();
}
