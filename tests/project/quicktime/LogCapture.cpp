/*
 * Puts an object in the path of Qt's log messages: the constructor installs a static handler,
 * which finds the live capture through a file-level pointer, stores each message under the mutex
 * and passes it on.
 */
#include "LogCapture.h"

namespace kb::test {
namespace {
LogCapture* g_active = nullptr;
}

LogCapture::LogCapture()
{
    // Set before the handler goes in, so that the first message already finds its capture.
    g_active = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    g_active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCapture* self = g_active;
    if (!self)
        return;
    {
        std::lock_guard lock(self->mutex_);
        self->entries_.push_back({type, QString::fromLatin1(context.category ? context.category : ""), message});
    }
    // The lock is released by now, so a previous handler may read this capture without a deadlock.
    if (self->previous_)
        self->previous_(type, context, message);
}

QStringList LogCapture::messages() const
{
    std::lock_guard lock(mutex_);
    QStringList list;
    for (const auto& e : entries_)
        list << e.text;
    return list;
}

QStringList LogCapture::messages(QtMsgType type, const char* channel) const
{
    std::lock_guard lock(mutex_);
    QStringList list;
    for (const auto& e : entries_)
        if (e.type == type && e.category.endsWith(QLatin1String(channel)))
            list << e.text;
    return list;
}

} // namespace kb::test
