#pragma once

#include "platform/MainThread.h"

#include <QObject>
#include <QPointer>

#include <utility>

namespace kb {

// Wraps `work` as a completion that may be called on any thread (or inside the call that
// took it): the arguments are copied and `work` runs later on the main thread, unless
// `context` is gone by then. Made on the main thread.
template <class Work>
auto continueOnMainThread(QObject* context, Work work)
{
    return [guard = QPointer<QObject>(context), work = std::move(work)](auto... args) {
        runOnMainThread([guard, work, args...]() mutable {
            if (guard)
                work(std::move(args)...);
        });
    };
}

} // namespace kb
