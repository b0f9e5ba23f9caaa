#pragma once

#include <functional>
#include <memory>

namespace kb {

// A one-shot bridge from a completion callback to a waiting launch task: the holder hands
// signaller() to whatever finishes later (the recorder's stop), and the task registers
// what runs once the box has been signalled. One box serves one wait.
//
// signal() may come from any thread and more than once (only the first counts);
// onSignal() runs its work on the signalling thread, or at once on the calling thread
// when the box has already been signalled. Copies share the one box.
class ContinuationBox {
public:
    ContinuationBox();

    void signal() const;
    // A completion that signals this box; it keeps the box alive on its own.
    std::function<void()> signaller() const;
    bool isSignalled() const;

    // Registers the one waiter (a second call replaces a waiter not yet run).
    void onSignal(std::function<void()> work) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace kb
