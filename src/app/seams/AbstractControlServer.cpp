/*
 * Keeps the running flag, client count and last error of a control server for the derived class
 * that reports them through the setters, and signals each change.
 */
#include "app/seams/AbstractControlServer.h"

#include "app/state/AppState.h"

namespace kb {

AbstractControlServer::AbstractControlServer(QObject* parent)
    : QObject(parent)
{
}

AbstractControlServer::~AbstractControlServer() = default;

void AbstractControlServer::setAppState(AppState* state)
{
    appState_ = state;
}

AppState* AbstractControlServer::appState() const
{
    // The cast needs the complete AppState type, which the header only declares; the result is
    // null before setAppState() and once the state has been destroyed.
    return qobject_cast<AppState*>(appState_.data());
}

void AbstractControlServer::setIsRunning(bool running)
{
    if (running == isRunning_)
        return;
    isRunning_ = running;
    emit isRunningChanged();
}

void AbstractControlServer::setClientCount(qint64 count)
{
    if (count == clientCount_)
        return;
    clientCount_ = count;
    emit clientCountChanged();
}

void AbstractControlServer::setLastError(std::optional<QString> error)
{
    if (error == lastError_)
        return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

} // namespace kb
