#pragma once

#include <QObject>

#include <map>
#include <memory>

class QSocketNotifier;
class QTcpSocket;
class QTimer;

namespace kb {

// A lingering close for the control server's connections. A client that is still sending
// when its connection closes (a message over the size limit, a refusal) would otherwise
// meet a closed socket with unread input, and the kernel answers that with a reset that
// can make the client lose the close frame sent just before: it sees 1006 instead of the
// close code. So when a connection closes, the socket is held open a little longer under
// a second descriptor: once the socket has written everything, its sending side is shut
// (the peer reads the close frame, then the end) and what still arrives is read and
// dropped, until the peer closes or kLingerMs pass.
//
// At most kMaxLingering connections linger at once; beyond that a connection closes
// plainly, so a flood of refused clients cannot hold more descriptors than that.
//
// Main thread; owned by the control server. Ending it closes every held descriptor.
class ControlLinger final : public QObject {
    Q_OBJECT
public:
    static constexpr int kLingerMs = 2000;
    static constexpr int kMaxLingering = 64;

    explicit ControlLinger(QObject* parent = nullptr);
    ~ControlLinger() override;

    // Call while `socket` is closing (from its aboutToClose), before it lets its
    // descriptor go. Nothing when it is no longer connected or enough linger already.
    void hold(QTcpSocket& socket);

    int lingering() const { return int(held_.size()); }

private:
    struct Held;
    void drain(quint64 id);
    void release(quint64 id);

    // By a serial number, never by descriptor: a number freed by one linger may be the
    // next one's.
    std::map<quint64, std::unique_ptr<Held>> held_;
    quint64 nextID_ = 0;
};

} // namespace kb
