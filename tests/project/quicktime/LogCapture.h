#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace kb::test {

// Collects every log message (any thread) while it lives; messages still reach the
// handler that was installed before. One capture at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const;
    // Messages of one type (QtInfoMsg, QtWarningMsg ...) on the category that ends in
    // `channel` ("recording").
    QStringList messages(QtMsgType type, const char* channel) const;
    bool contains(const QString& text) const { return messages().contains(text); }

private:
    struct Entry {
        QtMsgType type;
        QString category;
        QString text;
    };
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex mutex_;
    QList<Entry> entries_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace kb::test
