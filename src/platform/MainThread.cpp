/*
 * Posts work as queued calls, so even a caller already on the target thread returns before the
 * work runs, which then needs that thread's event loop.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace kb {

void runOnThreadOf(QObject* context, std::function<void()> work)
{
    if (!context || !work)
        return;
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void runOnMainThread(std::function<void()> work)
{
    runOnThreadOf(QCoreApplication::instance(), std::move(work));
}

bool isMainThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace kb
