#pragma once

#include <QString>
#include <QUrl>

namespace kb {

// The desktop around the studio: opening an address in the user's browser or a file in
// its application, and showing a folder in the file manager. DesktopWorkspace in the
// application, a recording fake in tests and the UI fixture. Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;
    // False when the desktop has nothing to open it with.
    virtual bool openUrl(const QUrl& url) = 0;
    // Shows `path` in the file manager: a folder itself, a file in its folder. False when
    // the path does not exist or nothing could show it.
    virtual bool revealInFileManager(const QString& path) = 0;
};

// Workspace through QDesktopServices (xdg-open on Linux).
class DesktopWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override;
    bool revealInFileManager(const QString& path) override;
};

} // namespace kb
