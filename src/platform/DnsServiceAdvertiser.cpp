/*
 * Publishes a network service through Avahi and reports its progress as states on the owner's
 * thread. advertise() builds a session with its own poll thread; Avahi's callbacks there register
 * the service, rename it on a collision and wait for the daemon when it is gone. Each change
 * travels through post() to report(), tagged with the session's generation, and report() drops
 * tags that are no longer current. withdraw() ends the session and is also the first step of
 * advertise() and the destructor.
 */
#include "platform/DnsServiceAdvertiser.h"

#include "log/Log.h"
#include "platform/MainThread.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <QPointer>

#include <string>

namespace kb {

// One advertisement: the Avahi objects and the name being registered. Created and
// destroyed on the main thread while the poll thread is not running; in between, its
// fields belong to the poll thread (the callbacks).
struct DnsServiceAdvertiser::Session {
    QPointer<DnsServiceAdvertiser> owner;
    // Copied from generation_ when the session is made, and sent with each post so that report()
    // can tell this session from a later one.
    std::uint64_t generation = 0;
    std::string name;
    std::string type;
    std::uint16_t port = 0;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    bool reportedWaiting = false;

    // The task takes copies of the name and error and never the session itself, which may be
    // destroyed before the task runs. The copy of the name also keeps a later rename() from
    // changing a report already on its way.
    void post(State state, const std::string& error = {}) const
    {
        // The owner outlives the poll thread (withdraw() stops it first), so it is alive here.
        const QPointer<DnsServiceAdvertiser> target = owner;
        const std::uint64_t from = generation;
        const QString registered = QString::fromStdString(name);
        const QString text = QString::fromStdString(error);
        runOnThreadOf(target.data(), [target, from, state, registered, text] {
            if (target)
                target->report(from, state, registered, text);
        });
    }

    std::string errorText(int code) const { return avahi_strerror(code); }

    // Poll thread (or the creating thread before the poll starts).
    void addService(AvahiClient* c)
    {
        // The group is made once per client and reused after a reset; clientFailed() sets it to
        // null so that a new client gets its own.
        if (!group && !(group = avahi_entry_group_new(c, &DnsServiceAdvertiser::Session::groupChanged, this))) {
            post(State::failed, errorText(avahi_client_errno(c)));
            return;
        }
        // The running state can arrive while the entry is still in the group; adding it again
        // would register the service twice.
        if (!avahi_entry_group_is_empty(group))
            return;
        for (;;) {
            const int added = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                            AvahiPublishFlags(0), name.c_str(), type.c_str(),
                                                            nullptr, nullptr, port, nullptr);
            // A collision known at once, such as with another service on this host, is returned
            // here. One found later on the network arrives in groupChanged() instead.
            if (added == AVAHI_ERR_COLLISION) {
                rename();
                continue;
            }
            // A failed add skips the commit and carries its error code into the same check.
            const int committed = added < 0 ? added : avahi_entry_group_commit(group);
            if (committed < 0)
                post(State::failed, errorText(committed));
            else
                post(State::registering);
            return;
        }
    }

    // Avahi counts up the name, "Studio" to "Studio #2" and then "Studio #3". The new name stays
    // in the session, so it is also the one reported and the one used with a later client.
    void rename()
    {
        char* alternative = avahi_alternative_service_name(name.c_str());
        name = alternative;
        avahi_free(alternative);
    }

    static void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata)
    {
        auto* self = static_cast<Session*>(userdata);
        // Stored here too, so that group is set for addService() even if this callback runs before
        // avahi_entry_group_new() has returned.
        self->group = g;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->post(State::established);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->rename();
            // Reset before the service is added again: addService() returns early when the group
            // still has entries.
            avahi_entry_group_reset(g);
            self->addService(avahi_entry_group_get_client(g));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->post(State::failed, self->errorText(avahi_client_errno(avahi_entry_group_get_client(g))));
            break;
        default:
            break;
        }
    }

    static void clientChanged(AvahiClient* c, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<Session*>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->addService(c);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being (re)registered; the service follows once it runs.
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            if (!self->reportedWaiting)
                self->post(State::waiting, "Daemon not running");
            self->reportedWaiting = true;
            break;
        case AVAHI_CLIENT_FAILURE:
            self->clientFailed(c);
            break;
        }
    }

    // The daemon went away: a new client waits for it to return; any other failure ends
    // the advertisement.
    void clientFailed(AvahiClient* c)
    {
        const int error = avahi_client_errno(c);
        if (error != AVAHI_ERR_DISCONNECTED) {
            post(State::failed, errorText(error));
            return;
        }
        // Frees the entry group along with the client, so both pointers are cleared. A group left
        // set would make addService() use freed memory once the new client runs.
        avahi_client_free(c);
        client = nullptr;
        group = nullptr;
        int made = 0;
        // With AVAHI_CLIENT_NO_FAIL a missing daemon does not fail the call; the client goes into
        // the connecting state and registers when the daemon appears. The session and its
        // generation stay the same, so reports are still accepted.
        client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Session::clientChanged, this,
                                  &made);
        if (!client)
            post(State::failed, errorText(made));
    }

    ~Session()
    {
        // Stopping the thread first means that no callback can run during the rest. The client
        // goes before the poll object because it uses it until it is freed. The null checks cover
        // a session that advertise() could build only in part.
        if (poll)
            avahi_threaded_poll_stop(poll);
        // Freeing the client frees its entry group, which withdraws the service.
        if (client)
            avahi_client_free(client);
        if (poll)
            avahi_threaded_poll_free(poll);
    }
};

DnsServiceAdvertiser::DnsServiceAdvertiser(QObject* parent)
    : QObject(parent)
{
}

DnsServiceAdvertiser::~DnsServiceAdvertiser()
{
    withdraw();
}

void DnsServiceAdvertiser::advertise(const QString& name, const QString& type, std::uint16_t port)
{
    withdraw();
    auto session = std::make_unique<Session>();
    session->owner = this;
    // withdraw() has already raised the number once, so a session that follows number 4 gets 6,
    // and 5 belongs to no session.
    session->generation = ++generation_;
    session->name = name.toStdString();
    session->type = type.toStdString();
    session->port = port;
    // Set before the client exists, since its callbacks can post states while avahi_client_new()
    // is still running.
    state_ = State::registering;
    emit stateChanged();

    int error = 0;
    if ((session->poll = avahi_threaded_poll_new())) {
        // The first state arrives during avahi_client_new(), on this thread.
        session->client = avahi_client_new(avahi_threaded_poll_get(session->poll), AVAHI_CLIENT_NO_FAIL,
                                           &Session::clientChanged, session.get(), &error);
    }
    if (!session->client || avahi_threaded_poll_start(session->poll) < 0) {
        // Read before the reset below, which destroys the client it looks at. A poll thread that
        // does not start gives no code of its own, so the general failure text is used.
        const QString text = QString::fromUtf8(avahi_strerror(session->client ? AVAHI_ERR_FAILURE : error));
        session.reset();
        report(generation_, State::failed, name, text);
        return;
    }
    // Moving the pointer leaves the session at the same address, which the running callbacks hold
    // as their userdata.
    session_ = std::move(session);
}

void DnsServiceAdvertiser::withdraw()
{
    ++generation_; // tasks of the old session, still queued, now do nothing
    // Waits for the poll thread to end, so this must not be called from one of its callbacks.
    session_.reset();
    registeredName_.clear();
    // The name is already cleared when the signal goes out, and withdrawing while idle emits
    // nothing.
    if (state_ != State::idle) {
        state_ = State::idle;
        emit stateChanged();
    }
}

void DnsServiceAdvertiser::report(std::uint64_t generation, State state, const QString& name, const QString& error)
{
    if (generation != generation_)
        return;
    if (state == State::established) {
        registeredName_ = name;
        qCInfo(Log::app, "Tjenesten annonceres på netværket som \"%s\"", qUtf8Printable(name));
    } else if (state == State::waiting) {
        qCInfo(Log::app, "Netværksannoncering venter på avahi-daemon: %s", qUtf8Printable(error));
    } else if (state == State::failed) {
        lastError_ = error;
        qCWarning(Log::app, "Netværksannoncering fejlede: %s", qUtf8Printable(error));
    }
    // Listeners hear of changes only: a second report of the same state is logged but emits no
    // signal.
    if (state != state_) {
        state_ = state;
        emit stateChanged();
    }
}

} // namespace kb
