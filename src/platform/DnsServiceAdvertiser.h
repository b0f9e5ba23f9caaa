#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace kb {

// Advertises one service on the local network by DNS-SD over multicast DNS, through the
// Avahi daemon (avahi-client on a threaded poll of its own).
//
// advertise() registers the name, type and port in the default domain on every interface,
// with no TXT record. When the name is taken on the network, Avahi's alternative ("Name
// #2") is registered instead, and registeredName() says which. When no daemon runs, or it
// goes away, the advertiser logs it once and waits: the entry appears as soon as a daemon
// does. withdraw() (and the destructor) remove the entry from the network.
//
// Threads: a main-thread object. Avahi's callbacks run on the poll thread and reach the
// object only through tasks posted to the main thread; a task from an advertisement that
// has since been withdrawn or replaced does nothing. Failures are logged on the "app"
// channel (Danish) and end in state(); nothing is thrown.
class DnsServiceAdvertiser : public QObject {
    Q_OBJECT
public:
    enum class State {
        idle,          // nothing advertised
        waiting,       // no daemon yet; registers when one appears
        registering,   // handed to the daemon, not yet confirmed
        established,   // on the network as registeredName()
        failed,        // Avahi refused; see lastError()
    };

    explicit DnsServiceAdvertiser(QObject* parent = nullptr);
    ~DnsServiceAdvertiser() override;

    // Replaces any running advertisement. `type` is like "_kestrelbloom._tcp".
    void advertise(const QString& name, const QString& type, std::uint16_t port);
    void withdraw();

    State state() const { return state_; }
    // The name on the network (after a collision, Avahi's alternative); empty until
    // established.
    const QString& registeredName() const { return registeredName_; }
    const QString& lastError() const { return lastError_; }

signals:
    void stateChanged();

private:
    struct Session;
    friend struct Session;

    // Main thread: what a poll-thread callback reported for advertisement `generation`.
    void report(std::uint64_t generation, State state, const QString& name, const QString& error);

    std::unique_ptr<Session> session_;
    std::uint64_t generation_ = 0;
    State state_ = State::idle;
    QString registeredName_;
    QString lastError_;
};

} // namespace kb
