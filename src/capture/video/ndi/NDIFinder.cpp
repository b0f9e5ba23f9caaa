#include "capture/video/ndi/NDIFinder.h"

#include "diagnostics/Log.h"

namespace kb {

NDIFinder& NDIFinder::shared()
{
    static NDIFinder finder;
    return finder;
}

void NDIFinder::startDiscovery()
{
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        started_ = true;
    }
    qCInfo(Log::ndi, "NDI-runtime ikke installeret – ingen NDI-kilder");
}

bool NDIFinder::isDiscoveryStarted() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

QStringList NDIFinder::sourceNames() const
{
    std::lock_guard lock(mutex_);
    return sourceNames_;
}

bool NDIFinder::available() const
{
    std::lock_guard lock(mutex_);
    return available_;
}

void NDIFinder::setAvailable(bool available)
{
    std::lock_guard lock(mutex_);
    available_ = available;
}

void NDIFinder::sourcesFound(QStringList names)
{
    names.sort(Qt::CaseInsensitive);
    {
        std::lock_guard lock(mutex_);
        if (names == sourceNames_)
            return;
        sourceNames_ = std::move(names);
    }
    if (delegate_)
        delegate_->ndiSourceListDidChange();
}

QString NDIFinder::statusDescription() const
{
    return QString::fromUtf8(kRuntimeMissingStatus);
}

} // namespace kb
