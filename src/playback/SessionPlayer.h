#pragma once

#include <QObject>
#include <QString>

namespace kb {

// Plays a recorded session's program movie in the program monitor; while a session is
// loaded the views show the recording instead of live.
//
// Playback is not part of this build: the player never loads a session, so it is always
// idle and stop() has nothing to stop. Loading and playing replace the bodies here; the
// application's calls stay as they are.
//
// Main thread only.
class SessionPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)

public:
    explicit SessionPlayer(QObject* parent = nullptr);

    // A session is loaded.
    bool isActive() const { return !folder_.isEmpty(); }
    // The loaded session folder; empty when idle.
    const QString& folder() const { return folder_; }

    // Unloads the session and shows live pictures again; harmless when idle.
    void stop();

signals:
    void isActiveChanged();

private:
    QString folder_;
};

} // namespace kb
