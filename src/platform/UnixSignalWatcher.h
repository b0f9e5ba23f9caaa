#pragma once

#include <QObject>

#include <vector>

class QSocketNotifier;

namespace kb {

// Turns Unix signals (SIGTERM, SIGINT, ...) into a Qt signal on the thread that owns the
// watcher, through a self-pipe: the handler itself only writes one byte. A watched signal
// no longer has its default action (SIGQUIT dumps no core). One watcher per process.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(const std::vector<int>& signalNumbers, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    // Whether the process currently ignores `signalNumber` (as "nohup" leaves SIGHUP for
    // the program it starts). Ask before a watcher takes the signal over.
    static bool isIgnored(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kb
