#pragma once

#include "ui/browser/SessionList.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/UiServices.h"

#include <QWidget>

#include <memory>

class QLabel;
class QMenu;

namespace kb {

class AppState;
class SymbolButton;

// One recorded session in the session browser: the play/stop button, the folder's name
// over its date and time (the user's locale, 9-pixel tertiary text) and the button that
// opens the folder in the file manager. While this session is the one loaded in the
// session player the button reads "stop.circle.fill" and it and the name take the
// playback accent.
//
// The play button is disabled while recording; a double click anywhere on the row loads
// the session (also the loaded one again) unless recording. The context menu holds
// "Play" (not while recording), "Show in File Manager" and "Export as ZIP…" (always:
// it asks through exportRequested()). When the folder cannot be shown the operator is
// told why, with its path (FolderReveal).
//
// Main thread only. The state and the services must outlive the row.
class SessionRowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kDatePixelSize = 9;

    SessionRowView(AppState& state, UiServices services, SessionFolder session, QWidget* parent = nullptr);
    ~SessionRowView() override;

    const SessionFolder& session() const { return session_; }
    // This row's session is the one the player holds.
    bool isLoaded() const;
    // The date and time as the row shows them.
    static QString dateText(const QDateTime& date);

    SymbolButton& playButton() const { return *play_; }
    SymbolButton& folderButton() const { return *folder_; }
    // The name, cut with "…" when the row is narrow (its fullText() is the whole name).
    const ElidedLabel& nameLabel() const { return *name_; }
    const QLabel& dateLabel() const { return *date_; }

    // The context menu as the row shows it, built from the state now; the caller owns it.
    std::unique_ptr<QMenu> makeContextMenu();

signals:
    // "Export as ZIP…" was chosen for this row's session.
    void exportRequested(const QString& folder);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();
    void playOrStop();
    void loadUnlessRecording();
    void showFolder();

    AppState& state_;
    UiServices services_;
    const SessionFolder session_;
    SymbolButton* play_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QLabel* date_ = nullptr;
    SymbolButton* folder_ = nullptr;
};

} // namespace kb
