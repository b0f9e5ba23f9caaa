#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace kb {

// Turns Unix signals (SIGTERM, SIGINT, ...) into a Qt signal on the thread that owns the
// watcher, through a self-pipe: the handler itself only writes one byte. One watcher per
// process.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kb
