#pragma once

// Work spread over threads for the tests of concurrent callers.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace TarnTestThreads {

// Each index on a thread of its own, all joined before it returns.
inline void Run(std::size_t count, const std::function<void(std::size_t)> &body)
{
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&body, i] { body(i); });
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace TarnTestThreads
