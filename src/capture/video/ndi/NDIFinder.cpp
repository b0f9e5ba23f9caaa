/*
 * Keeps a sorted list of NDI source names that two paths fill: the timed poll on the finder's
 * queue and sourcesFound() on the main thread. Both go through replaceNames(), which swaps the
 * list under the mutex and says whether it changed; without a change the delegate is not called.
 * startDiscovery() gets the finder instance before it makes the queue and timer, since the poll
 * reads it.
 */
#include "capture/video/ndi/NDIFinder.h"

#include "capture/video/ndi/NDIRuntime.h"
#include "log/Log.h"
#include "platform/MainThread.h"
#include "platform/RepeatingTimer.h"
#include "platform/SerialQueue.h"

#include <QCollator>

#include <algorithm>
#include <chrono>

namespace kb {

namespace {
constexpr std::chrono::seconds kPollInterval{2};
}

NDIFinder& NDIFinder::shared()
{
    static NDIFinder finder;
    return finder;
}

NDIFinder::NDIFinder() : mainContext_(std::make_unique<QObject>()) {}

NDIFinder::NDIFinder(NDIRuntime& runtime) : runtime_(&runtime), mainContext_(std::make_unique<QObject>()) {}

NDIFinder::~NDIFinder()
{
    // The timer goes first, then the queue (which finishes a poll under way), so no poll
    // runs once the context that drops late notices is destroyed.
    timer_.reset();
    queue_.reset();
}

NDIRuntime& NDIFinder::runtime() const
{
    return runtime_ ? *runtime_ : NDIRuntime::shared();
}

void NDIFinder::startDiscovery()
{
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    // The timer marks that polling is set up. A try that failed, for want of the runtime or of a
    // finder instance, leaves it null, so the next call starts over.
    if (timer_ || !runtime().available())
        return;
    const auto create = runtime().operation<ndi::FindCreateV2Fn>(NDIRuntime::Operation::findCreateV2);
    finder_ = create ? create(nullptr) : nullptr;
    if (!finder_) {
        qCWarning(Log::ndi, "NDI find_create fejlede");
        return;
    }
    queue_ = std::make_unique<SerialQueue>("ndi.find", SerialQueue::Priority::utility);
    timer_ = std::make_unique<RepeatingTimer>(*queue_, kPollInterval, [this] { poll(); });
    timer_->start();
}

bool NDIFinder::isDiscoveryStarted() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

bool NDIFinder::isPolling() const
{
    return timer_ != nullptr;
}

void NDIFinder::poll()
{
    const auto current =
        runtime().operation<ndi::FindGetCurrentSourcesFn>(NDIRuntime::Operation::findGetCurrentSources);
    QStringList names;
    // A missing operation or a null array leaves the names empty, which clears a list found
    // earlier. fromUtf8() copies, so nothing kept here points into the runtime's array.
    if (current && finder_) {
        std::uint32_t count = 0;
        const ndi::Source* sources = current(finder_, &count);
        for (std::uint32_t i = 0; sources && i < count; ++i)
            if (sources[i].name)
                names.push_back(QString::fromUtf8(sources[i].name));
    }
    if (!replaceNames(names))
        return;
    qCInfo(Log::ndi, "NDI-kildeliste ændret: %lu kilder", static_cast<unsigned long>(names.size()));
    // delegate_ is main-thread state, so it is read inside the posted call; one cleared meanwhile
    // is not called.
    runOnThreadOf(mainContext_.get(), [this] {
        if (delegate_)
            delegate_->ndiSourceListDidChange();
    });
}

void NDIFinder::sourcesFound(QStringList names)
{
    if (replaceNames(names) && delegate_)
        delegate_->ndiSourceListDidChange();
}

bool NDIFinder::replaceNames(const QStringList& names)
{
    // Sorted before locking, to hold the mutex briefly. The same names in another order are no
    // change: {b, A} and {A, b} both become {A, b}.
    QStringList ordered = sorted(names);
    std::lock_guard lock(mutex_);
    if (ordered == sourceNames_)
        return false;
    sourceNames_ = std::move(ordered);
    return true;
}

QStringList NDIFinder::sorted(QStringList names)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        // Names that differ only in case compare equal, so the plain comparison decides: "CAM"
        // before "cam". Without it their order could vary between polls and look like a change.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

QStringList NDIFinder::sourceNames() const
{
    std::lock_guard lock(mutex_);
    return sourceNames_;
}

bool NDIFinder::available() const
{
    {
        std::lock_guard lock(mutex_);
        if (availableOverride_)
            return *availableOverride_;
    }
    return runtime().available();
}

void NDIFinder::setAvailable(bool available)
{
    std::lock_guard lock(mutex_);
    availableOverride_ = available;
}

QString NDIFinder::statusDescription() const
{
    // available() takes the same non-recursive mutex, so it must be called before the lock below.
    if (!available())
        return QStringLiteral("NDI runtime not installed (get NDI Tools from %1).").arg(QLatin1String(kVendorAddress));
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = static_cast<std::size_t>(sourceNames_.size());
    }
    return QStringLiteral("NDI active \u2013 %1 source(s) on the network.").arg(count);
}

} // namespace kb
