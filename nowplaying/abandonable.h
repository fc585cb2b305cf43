#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// Runs `work` on a thread of its own and waits for its result until `deadline` at most. Work
// that has not ended by then is abandoned: it runs on unobserved, and its result is destroyed on
// its own thread when it ends. So `work` must own everything it uses (capture by value), and
// its result must free what it holds when destroyed. This is for calls that cannot be
// interrupted, such as name resolution, which would otherwise hold the caller until the system
// gives up.
template <typename Work>
std::optional<std::invoke_result_t<Work &>>
resultBefore(std::chrono::steady_clock::time_point deadline, Work work)
{
    using Result = std::invoke_result_t<Work &>;
    // Kept alive by whichever side holds it last: the caller, or work that outlives the wait.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Result> result;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)]() mutable {
        Result result = work();
        const std::lock_guard lock(shared->mutex);
        shared->result.emplace(std::move(result));
        shared->finished.notify_one();
    }).detach();

    std::unique_lock lock(shared->mutex);
    if (!shared->finished.wait_until(lock, deadline, [&] { return shared->result.has_value(); }))
        return std::nullopt;
    return std::move(shared->result);
}
