/*
 * Takes over Qt's process-wide message handler for the length of a scope and keeps the text of
 * each message, so a test can count what was logged. Qt calls a plain function, so the static
 * handler reaches the live object through one shared pointer. Writers and readers of the stored
 * lines take the same mutex.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace kb::test {

// Collects every log line written while it lives (from any thread), instead of printing
// it. One at a time.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, so the first message routed here already finds its
        // capture; the destructor undoes both in reverse order.
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines containing `text`.
    int count(const QString& text) const
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& line : lines_)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (LogCapture* capture = current()) {
            std::lock_guard lock(capture->mutex_);
            capture->lines_.push_back(message);
        }
    }

    mutable std::mutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace kb::test
