/*
 * Lays out the session panel from top to bottom (name field, list of recordings, record button,
 * bottom bar) and keeps it in step with the application state. Two paths update it: refreshState()
 * sets enabled and visible states from the recorder and the export flag, while refresh() lists the
 * storage folder again and rebuilds the rows if the list differs. The list is read when the panel
 * is shown and when a recording ends. Export requests, from a row or from the bottom bar, meet in
 * exportSession(). Showing the panel also takes the keyboard focus away from the name field.
 */
#include "ui/browser/SessionExplorerView.h"

#include "app/state/AppState.h"
#include "ui/browser/BusySpinner.h"
#include "ui/browser/RecordButton.h"
#include "ui/browser/SessionRowView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/FolderReveal.h"
#include "ui/kit/NameField.h"
#include "ui/kit/PanelHeader.h"
#include "ui/kit/SymbolButton.h"
#include "ui/kit/UiPrompts.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

namespace kb {
namespace {

using DesignSystem::TextStyle;

// The line has no parent until a layout takes it in. A plain QWidget paints no background of its
// own, hence the filling with a changed Window colour.
QWidget* dividerLine()
{
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, DesignSystem::divider());
    line->setPalette(palette);
    return line;
}

SymbolButton* bottomBarButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new SymbolButton(symbol, parent);
    button->setSymbolSize(15);
    button->setSymbolColor(DesignSystem::secondaryText());
    button->setToolTip(help);
    return button;
}

} // namespace

SessionExplorerView::SessionExplorerView(AppState& state, UiServices services, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , services_(services)
{
    setObjectName(QStringLiteral("sessionBrowser"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PanelHeader(QStringLiteral("BROWSER")));
    // The make functions also store the widgets that refreshState() and rebuildRows() use without
    // a null check, so all of them must run before those two.
    column->addWidget(makeNameField());
    column->addWidget(dividerLine());
    column->addWidget(makeList(), 1);
    column->addWidget(dividerLine());
    record_ = new RecordButton;
    connect(record_, &RecordButton::clicked, &state, &AppState::toggleRecording);
    auto* recordBox = new QWidget;
    auto* recordRow = new QVBoxLayout(recordBox);
    recordRow->setContentsMargins(10, 10, 10, 10);
    recordRow->addWidget(record_);
    column->addWidget(recordBox);
    column->addWidget(dividerLine());
    column->addWidget(makeBottomBar());

    RecordingCoordinator& recorder = state.recorder();
    // Both the start and the end of a recording arrive here; only the end reads the folder again.
    connect(&recorder, &RecordingCoordinator::isRecordingChanged, this, [this] {
        refreshState();
        // A recording ended: its folder joins the list.
        if (!state_.recorder().isRecording())
            refresh();
    });
    connect(&recorder, &RecordingCoordinator::sessionFolderPathChanged, this, &SessionExplorerView::refreshState);
    connect(&state, &AppState::isExportingChanged, this, &SessionExplorerView::refreshState);
    connect(&state.settings(), &AppSettings::sessionNameChanged, this, [this] {
        // Typing changes the setting, which signals back to here. Setting the same text again
        // would move the cursor to the end in the middle of an edit, so equal text is left alone.
        if (name_->text() != state_.settings().sessionName())
            name_->setText(state_.settings().sessionName());
    });
    // Nothing has been listed yet, so this only shows the "No recordings yet" line; the first
    // showEvent() reads the folder.
    rebuildRows();
    refreshState();
}

SessionExplorerView::~SessionExplorerView() = default;

QWidget* SessionExplorerView::makeNameField()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    // Escape keeps the typed name: every edit is already the next recording's name.
    name_ = new NameField(NameField::Escape::keepsText, box);
    name_->setText(state_.settings().sessionName());
    name_->setObjectName(QStringLiteral("sessionNameField"));
    name_->setPlaceholderText(tr("Session name"));
    name_->setToolTip(tr("Name of the next recording (used in the folder name)"));
    name_->setFont(DesignSystem::font(TextStyle::callout));
    // textEdited comes from the user's edits only, not from setText(), so a name set from the
    // settings is not written back to them.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.settings().setSessionName(text); });
    row->addWidget(name_);
    return box;
}

QWidget* SessionExplorerView::makeList()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sessionList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the viewport and the content unfilled, the colour from paintEvent() shows through the
    // list.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 8, 10, 8);
    column->setSpacing(2);
    auto* section = new QLabel(tr("Recent recordings"), content);
    section->setObjectName(QStringLiteral("recentRecordingsHeader"));
    section->setFont(DesignSystem::sansFont(DesignSystem::font(TextStyle::caption).pixelSize(), true));
    QPalette secondary = section->palette();
    secondary.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    section->setPalette(secondary);
    column->addWidget(section);
    column->addSpacing(4);
    emptyLine_ = new QLabel(tr("No recordings yet"), content);
    emptyLine_->setObjectName(QStringLiteral("noRecordings"));
    emptyLine_->setFont(DesignSystem::font(TextStyle::caption));
    QPalette tertiary = emptyLine_->palette();
    tertiary.setColor(QPalette::WindowText, DesignSystem::tertiaryText());
    emptyLine_->setPalette(tertiary);
    column->addWidget(emptyLine_);
    // The rows have a layout of their own, so rebuildRows() can empty and fill it without touching
    // the header, the empty line or the stretch around it.
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setSpacing(2);
    column->addLayout(rowsColumn_);
    // Takes the spare height, so a few rows stay at the top and are not spread over the list.
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget() turns the filling on, which would paint the window grey over the panel.
    content->setAutoFillBackground(false);
    return scroll;
}

QWidget* SessionExplorerView::makeBottomBar()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(14);
    settings_ = bottomBarButton(QStringLiteral("gearshape"), tr("Settings (Ctrl+,)"), bar);
    settings_->setObjectName(QStringLiteral("browserSettings"));
    connect(settings_, &SymbolButton::clicked, this, &SessionExplorerView::settingsRequested);
    export_ = bottomBarButton(QStringLiteral("square.and.arrow.up"), tr("Export a session as ZIP with NLE projects"), bar);
    export_->setObjectName(QStringLiteral("browserExport"));
    connect(export_, &SymbolButton::clicked, this, &SessionExplorerView::exportChosenSession);
    latestFolder_ = bottomBarButton(QStringLiteral("folder"), tr("Show the latest recording in the file manager"), bar);
    latestFolder_->setObjectName(QStringLiteral("browserLatestFolder"));
    connect(latestFolder_, &SymbolButton::clicked, this, &SessionExplorerView::showLatestFolder);
    spinner_ = new BusySpinner(bar);
    spinner_->setObjectName(QStringLiteral("exportSpinner"));
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* item : {static_cast<QWidget*>(settings_), static_cast<QWidget*>(export_),
                          static_cast<QWidget*>(latestFolder_)})
        row->addWidget(item, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    return bar;
}

// Returns a copy; its pointers go stale after the next rebuildRows(), which deletes the rows.
std::vector<SessionRowView*> SessionExplorerView::rows() const
{
    return rows_;
}

bool SessionExplorerView::isEmptyLineShown() const
{
    // isVisible() would also be false while the panel itself is hidden; isHidden() asks only about
    // the line.
    return !emptyLine_->isHidden();
}

void SessionExplorerView::refresh()
{
    std::vector<SessionFolder> sessions = listSessions(state_.settings().storagePath());
    // An unchanged list keeps its row widgets, so showing the panel again does not rebuild them
    // for nothing.
    if (sessions == sessions_)
        return;
    sessions_ = std::move(sessions);
    rebuildRows();
}

void SessionExplorerView::rebuildRows()
{
    // A row's own menu or button may have started this: rows go once control is back in
    // the event loop.
    for (SessionRowView* row : rows_) {
        rowsColumn_->removeWidget(row);
        // The old row lives on until the event loop runs; hidden and out of the layout, it does
        // not show among the new ones.
        row->hide();
        row->deleteLater();
    }
    // Cleared at once, so that no pointer to a row awaiting deletion stays in the list.
    rows_.clear();
    for (const SessionFolder& session : sessions_) {
        auto* row = new SessionRowView(state_, services_, session);
        connect(row, &SessionRowView::exportRequested, this, &SessionExplorerView::exportSession);
        rowsColumn_->addWidget(row);
        rows_.push_back(row);
    }
    emptyLine_->setVisible(sessions_.empty());
}

// Reads every state afresh and does not depend on which signal came, so it can be called at any
// time once the widgets exist.
void SessionExplorerView::refreshState()
{
    const bool recording = state_.recorder().isRecording();
    const bool exporting = state_.isExporting();
    name_->setEnabled(!recording);
    record_->setRecording(recording);
    // Export is off during a recording as well as during another export.
    export_->setEnabled(!exporting && !recording);
    latestFolder_->setVisible(!state_.recorder().sessionFolderPath().isEmpty());
    // Visibility is all the spinner needs: its show and hide events run its timer.
    spinner_->setVisible(exporting);
}

void SessionExplorerView::showLatestFolder()
{
    const QString latest = state_.recorder().sessionFolderPath();
    // absolutePath() is the folder that contains the path: "/rec/A" gives "/rec". Without
    // cleanPath() a trailing slash would make it "/rec/A" instead.
    if (!latest.isEmpty())
        FolderReveal::reveal(services_, QFileInfo(QDir::cleanPath(latest)).absolutePath(), this);
}

void SessionExplorerView::exportSession(const QString& folder)
{
    UiPrompts::FileRequest request;
    request.title = tr("Export Session as ZIP");
    request.folder = expandedStoragePath(state_.settings().storagePath());
    // cleanPath() drops a trailing slash, after which fileName() would be empty: "/rec/A/" becomes
    // "A.zip".
    request.suggestedName = QFileInfo(QDir::cleanPath(folder)).fileName() + QStringLiteral(".zip");
    request.nameFilters = {tr("ZIP archive (*.zip)")};
    // The folder is captured by value, so the answer does not rely on the caller's string still
    // being there.
    services_.prompts.chooseFileToSave(request, this, [this, folder](std::optional<QString> zip) {
        // No value or an empty path ends the export without a message.
        if (!zip || zip->isEmpty())
            return;
        QString path = *zip;
        // "A" becomes "A.zip", while "A.ZIP" stays as it is.
        if (!path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            path += QStringLiteral(".zip");
        state_.exportSession(folder, path);
    });
}

void SessionExplorerView::exportChosenSession()
{
    const QString latest = state_.recorder().sessionFolderPath();
    UiPrompts::FileRequest request;
    request.title = tr("Choose Session Folder");
    // Starts in the folder that holds the latest session, or in the storage folder when there is
    // none yet.
    request.folder = latest.isEmpty() ? expandedStoragePath(state_.settings().storagePath())
                                      : QFileInfo(QDir::cleanPath(latest)).absolutePath();
    services_.prompts.chooseFolder(request, this, [this](std::optional<QString> folder) {
        // A chosen folder leads on to the second question, where to save the archive; without one
        // nothing happens.
        if (folder && !folder->isEmpty())
            exportSession(*folder);
    });
}

bool SessionExplorerView::eventFilter(QObject* watched, QEvent* event)
{
    // Acts once per showing: the flag is set by showEvent() when the window is inactive and
    // cleared by the first activation. The event is only observed and goes on to the window as
    // usual.
    if (watched == window() && event->type() == QEvent::WindowActivate && releaseFocusOnActivation_) {
        releaseFocusOnActivation_ = false;
        // A field clicked while the window was not yet active (the click is what activates
        // it on a desktop without a window manager) keeps the focus the click gave it.
        if (!window()->focusWidget())
            releaseFocusLater();
    }
    return QWidget::eventFilter(watched, event);
}

void SessionExplorerView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), DesignSystem::panelBackground());
}

void SessionExplorerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Picks up folders that were added or removed while the panel was hidden.
    refresh();
    // Typing must not land in the name field by accident: whatever holds the focus once
    // the panel has appeared lets go of it, also what the window gives the focus to when
    // it is activated after this.
    releaseFocusOnActivation_ = !window()->isActiveWindow();
    // Qt moves a filter that is already installed and does not add it twice, so showing the panel
    // repeatedly still gives one call per event.
    window()->installEventFilter(this);
    releaseFocusLater();
}

void SessionExplorerView::releaseFocusLater()
{
    // A zero timer runs after the events now being handled, when the window has given out its
    // focus; clearing it right away would come too early. With the view as context, the call is
    // dropped if the view is deleted first.
    QTimer::singleShot(0, this, [this] {
        name_->clearFocus();
        // The window holding the focus itself is what the letting go is for: clearing that
        // would leave the window's next activation to hand it to the first text field.
        QWidget* focused = window()->focusWidget();
        if (focused && focused != window())
            focused->clearFocus();
    });
}

} // namespace kb
