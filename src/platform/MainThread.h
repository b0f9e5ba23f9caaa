#pragma once

#include <QObject>

#include <functional>

namespace kb {

// Runs `work` on the thread of `context` (the main thread for every observable model)
// through a queued call. When `context` is destroyed before the call runs, the call is
// dropped. The caller must guarantee that `context` is alive when this is called; the
// usual way is that a producer is stopped before the object it reports to is destroyed.
void runOnThreadOf(QObject* context, std::function<void()> work);

// Runs `work` on the main thread via the application object, or drops it when there is
// no application object (tests without one, or shutdown under way).
void runOnMainThread(std::function<void()> work);

// Whether the calling thread is the application's main thread. False without an
// application object.
bool isMainThread();

} // namespace kb
