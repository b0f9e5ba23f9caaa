#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace kb {

// A coroutine of the launch task: a sequence of steps on the main thread that suspends at
// its waits without blocking the thread. A routine starts suspended; the outermost one is
// started with start(), inner ones run when awaited (`co_await recordingCheck();`) and
// hand control back to their awaiter when they end.
//
// Ownership: the object owns the coroutine frame; destroying it destroys a suspended
// routine (with the inner routine it awaits) without running further steps. An exception
// that leaves an inner routine is rethrown in its awaiter; one that leaves the outermost
// routine ends it and is kept for error().
class [[nodiscard]] LaunchRoutine {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr exception;

        LaunchRoutine get_return_object()
        {
            return LaunchRoutine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> routine) noexcept
            {
                if (const auto next = routine.promise().continuation)
                    return next;
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { exception = std::current_exception(); }
    };

    LaunchRoutine() = default;
    LaunchRoutine(LaunchRoutine&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr))
    {
    }
    LaunchRoutine& operator=(LaunchRoutine&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    LaunchRoutine(const LaunchRoutine&) = delete;
    LaunchRoutine& operator=(const LaunchRoutine&) = delete;
    ~LaunchRoutine() { reset(); }

    // Runs the outermost routine up to its first wait.
    void start()
    {
        if (handle_ && !handle_.done())
            handle_.resume();
    }
    bool isValid() const { return bool(handle_); }
    bool isDone() const { return !handle_ || handle_.done(); }
    std::exception_ptr error() const { return handle_ ? handle_.promise().exception : nullptr; }

    // Awaiting an inner routine.
    bool await_ready() const noexcept { return isDone(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    void await_resume() const
    {
        if (const auto exception = error())
            std::rethrow_exception(exception);
    }

private:
    explicit LaunchRoutine(std::coroutine_handle<promise_type> handle)
        : handle_(handle)
    {
    }
    void reset()
    {
        if (handle_)
            handle_.destroy();
        handle_ = nullptr;
    }

    std::coroutine_handle<promise_type> handle_;
};

} // namespace kb
