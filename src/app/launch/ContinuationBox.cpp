/*
 * One mutex guards both the flag and the waiter, so a signal racing with onSignal() either finds
 * the work stored or has its flag seen there, and the work is not lost.
 */
#include "app/launch/ContinuationBox.h"

#include <mutex>
#include <utility>

namespace kb {

struct ContinuationBox::Shared {
    std::mutex mutex;
    bool signalled = false;
    std::function<void()> waiter;
};

ContinuationBox::ContinuationBox()
    : shared_(std::make_shared<Shared>())
{
}

void ContinuationBox::signal() const
{
    std::function<void()> waiter;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->signalled)
            return;
        shared_->signalled = true;
        // Taken out of the box, so what the waiter captured is released after it has run.
        waiter = std::exchange(shared_->waiter, nullptr);
    }
    // Outside the lock: the waiter may touch the box again.
    if (waiter)
        waiter();
}

std::function<void()> ContinuationBox::signaller() const
{
    // Captures a copy of the box, not this, so the original may go first.
    return [box = *this] { box.signal(); };
}

bool ContinuationBox::isSignalled() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->signalled;
}

void ContinuationBox::onSignal(std::function<void()> work) const
{
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->signalled) {
            shared_->waiter = std::move(work);
            return;
        }
    }
    if (work)
        work();
}

} // namespace kb
