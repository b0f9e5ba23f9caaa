#include "ui/kit/PictureScaler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <utility>

namespace kb {
namespace {

std::int64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QPointer<PictureScaler>& sharedScaler()
{
    static QPointer<PictureScaler> scaler;
    return scaler;
}

// Runs first when the application goes, while its event loop's machinery still stands: the
// work in flight finishes and posts its results before anything is taken down.
void finishSharedWork()
{
    if (PictureScaler* scaler = sharedScaler())
        scaler->waitForDone();
}

} // namespace

PictureScaler& PictureScaler::shared()
{
    QPointer<PictureScaler>& scaler = sharedScaler();
    if (!scaler) {
        scaler = new PictureScaler;
        if (QCoreApplication* application = QCoreApplication::instance()) {
            scaler->setParent(application);
            qAddPostRoutine(finishSharedWork);
        }
    }
    return *scaler;
}

PictureScaler::PictureScaler()
{
    pool_.setObjectName(QStringLiteral("PictureScaler"));
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, kMaxThreads));
    // Idle workers stay a while, so pictures at 25 or 50 a second do not start threads.
    pool_.setExpiryTimeout(30'000);
}

PictureScaler::~PictureScaler()
{
    // Work in flight still posts to this object; QObject's destructor then drops it.
    waitForDone();
}

void PictureScaler::waitForDone()
{
    pool_.waitForDone();
}

void PictureScaler::run(std::function<void()> work, std::function<void()> done)
{
    pool_.start([this, work = std::move(work), done = std::move(done)]() mutable {
        const std::int64_t start = threadCpuNs();
        work();
        cpuNs_.fetch_add(threadCpuNs() - start, std::memory_order_relaxed);
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    });
}

} // namespace kb
