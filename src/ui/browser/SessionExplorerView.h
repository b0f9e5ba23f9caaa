#pragma once

#include "ui/browser/SessionList.h"
#include "ui/kit/UiServices.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kb {

class AppState;
class BusySpinner;
class RecordButton;
class SessionRowView;
class SymbolButton;

// The main window's left-hand panel, "BROWSER", on the panel colour, top to bottom: the
// "Session name" field (two-way with the session-name setting, written on every edit,
// disabled while recording; Return and Escape end editing; after the panel appears no
// field holds the focus), the recent recordings (SessionRowView, newest first, at most
// 30) or "No recordings yet", the full-width record button, and the bottom bar: settings
// (asked of the shell through settingsRequested()), export of a chosen session folder
// (disabled while exporting or recording), the latest recording's folder once a
// recording has been started in this run (opens the folder that holds it, or says why it
// cannot), and a spinner while exporting.
//
// The list is read (listSessions()) each time the panel appears and each time a
// recording ends; never otherwise, so a new storage path shows only then. Exports ask
// for the archive (and the folder) through the prompts without blocking, then run in the
// state (AppState::exportSession()).
//
// Main thread only. The state and the services must outlive the view.
class SessionExplorerView final : public QWidget {
    Q_OBJECT
public:
    SessionExplorerView(AppState& state, UiServices services, QWidget* parent = nullptr);
    ~SessionExplorerView() override;

    // The sessions last read, in list order.
    const std::vector<SessionFolder>& sessions() const { return sessions_; }
    std::vector<SessionRowView*> rows() const;
    bool isEmptyLineShown() const;

    QLineEdit& nameField() const { return *name_; }
    RecordButton& recordButton() const { return *record_; }
    SymbolButton& settingsButton() const { return *settings_; }
    SymbolButton& exportButton() const { return *export_; }
    SymbolButton& latestFolderButton() const { return *latestFolder_; }
    BusySpinner& spinner() const { return *spinner_; }

    // Asks where to write the archive of the session in `folder` ("<folder name>.zip",
    // ZIP only) and exports it there; nothing on cancel.
    void exportSession(const QString& folder);
    // Asks for a session folder ("Choose Session Folder"), starting at the latest
    // recording's parent folder or else the storage folder, then exports it as above.
    void exportChosenSession();

signals:
    // The settings button was clicked.
    void settingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeNameField();
    QWidget* makeList();
    QWidget* makeBottomBar();
    void refresh();
    void rebuildRows();
    void refreshState();
    void showLatestFolder();
    void releaseFocusLater();

    AppState& state_;
    UiServices services_;
    std::vector<SessionFolder> sessions_;
    QLineEdit* name_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QLabel* emptyLine_ = nullptr;
    std::vector<SessionRowView*> rows_;
    RecordButton* record_ = nullptr;
    SymbolButton* settings_ = nullptr;
    SymbolButton* export_ = nullptr;
    SymbolButton* latestFolder_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    bool releaseFocusOnActivation_ = false;
};

} // namespace kb
