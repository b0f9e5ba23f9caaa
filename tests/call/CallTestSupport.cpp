/*
 * Builds a call client on scripted replies and a fake room, and steps it through starting,
 * stopping and event delivery for the tests. The waiting methods run until the client reaches a
 * state or 30 seconds pass.
 */
#include "call/CallTestSupport.h"

#include "support/TestSupport.h"

#include <QCoreApplication>

namespace kb::test {

CallRig::CallRig()
{
    service.script("/call/rooms", {200, R"({"room":"rm_1","code":"ABCD","joinUrl":"https://join.example/ABCD","balanceMinutes":120})"});
    // The token is put into the reply from the constant, so logIsClean() searches for the very
    // text the client received.
    service.script("/call/token/studio", {200, QByteArray(R"({"url":"wss://media.example","token":")") + kCallTestToken + "\"}"});
    service.script("/call/rooms/close", {200, R"({"ok":true})"});
    service.script("/call/balance", {200, R"({"balanceMinutes":110,"includedMinutes":60,"includedAllowance":60,"purchasedMinutes":50})"});
    service.script("/call/rooms/kick", {200, R"({"ok":false})"});
    CallClient::Options options;
    options.credential = credential();
    // Reads clockSeconds on each call, so a test can move time on after the client is built.
    options.clock = [this] { return clockSeconds; };
    client = std::make_unique<CallClient>(room, options);
}

CallRig::~CallRig()
{
    // The client must go before the events are processed, while the room and service still exist.
    client.reset();
    // Replies still on their way find no client.
    QCoreApplication::processEvents();
}

CallCredential CallRig::credential() const
{
    return CallCredential{QUrl(service.baseURL()), QString::fromLatin1(kCallTestAccountKey), QStringLiteral("device-1")};
}

bool CallRig::startLive()
{
    client->start();
    // Waiting for error as well lets a failed start return at once instead of using up the 30
    // seconds.
    waitUntil([&] { return client->state() == AbstractCallClient::State::live ||
                           client->state() == AbstractCallClient::State::error; },
              std::chrono::seconds(30));
    return client->state() == AbstractCallClient::State::live;
}

bool CallRig::stopIdle()
{
    client->stop();
    return waitUntil([&] { return client->state() == AbstractCallClient::State::idle; }, std::chrono::seconds(30));
}

void CallRig::settle()
{
    // Must come before the event passes, which can only run tasks that are already queued.
    room->flush();
    // The room's tasks are queued to the main thread by now; one pass runs them.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

bool CallRig::logIsClean() const
{
    for (const QString& line : log.lines())
        if (line.contains(QLatin1String(kCallTestAccountKey)) || line.contains(QLatin1String(kCallTestToken)))
            return false;
    return true;
}

} // namespace kb::test
