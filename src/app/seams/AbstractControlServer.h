#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace kb {

class AppState;

// What the application state owns of the network control API: an idle server it links
// back to itself, starts at start-up when the API is enabled, and stops at shutdown. The
// server itself lives above the application core (it drives the state through its public
// operations); the application is composed with one through AppServices.
//
// Main thread only. The observable fields notify only when their value changes.
class AbstractControlServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(qint64 clientCount READ clientCount NOTIFY clientCountChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    explicit AbstractControlServer(QObject* parent = nullptr);
    ~AbstractControlServer() override;

    // The state every command and status payload goes through; held weakly. Set by the
    // state's set-up before start(). A server may follow the state's settings from here on.
    virtual void setAppState(AppState* state);
    AppState* appState() const;

    // Starts listening on the configured port (loopback only unless the local network is
    // allowed); nothing while a listener exists. Readiness and failures arrive later, in
    // isRunning() and lastError().
    virtual void start() = 0;
    // Closes the listener and every client, stops the push timers; clientCount 0, not
    // running.
    virtual void stop() = 0;

    bool isRunning() const { return isRunning_; }
    qint64 clientCount() const { return clientCount_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }

signals:
    void isRunningChanged();
    void clientCountChanged();
    void lastErrorChanged();

protected:
    void setIsRunning(bool running);
    void setClientCount(qint64 count);
    void setLastError(std::optional<QString> error);

private:
    QPointer<QObject> appState_;
    bool isRunning_ = false;
    qint64 clientCount_ = 0;
    std::optional<QString> lastError_;
};

} // namespace kb
