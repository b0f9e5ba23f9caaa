#pragma once

#include <QByteArray>
#include <QString>

// Texts the call builds from outside input (participant identities and names).
namespace kb::CallText {

// The prefix of every guest identity; the studio and other services in the room lack it.
inline constexpr const char* kGuestPrefix = "guest:";
// The prefix of a guest's audio ring uid in the audio engine.
inline constexpr const char* kRingPrefix = "call:";

bool isGuestIdentity(const QString& identity);
QString ringUID(const QString& identity);
// The display name: the participant's name, "Guest" when it is empty.
QString guestName(const QString& name);

// The admit message for the guest's page: {"t":"mic","id":<identity>,"live":"1"|"0"},
// compact JSON (the identity escaped as a JSON text).
QByteArray admitMessage(const QString& identity, bool live);

// The text as it may go into a log line: control characters and backslashes escaped
// (\n, \u001b, \\), at most 120 characters. Pass it as an argument, never as the format.
QString loggable(const QString& text);

} // namespace kb::CallText
