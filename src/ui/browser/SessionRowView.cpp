/*
 * Shows one session as a row and turns clicks into calls on the shared session player. The row
 * keeps no playing flag of its own: isLoaded() compares the player's folder with the row's path
 * whenever it is asked, and refresh() sets the button and the name from that and the recorder's
 * state. Signals of the player and the recorder run refresh(), so a row also follows playback that
 * was started or stopped elsewhere. Export is passed on as a signal.
 */
#include "ui/browser/SessionRowView.h"

#include "app/state/AppState.h"
#include "playback/SessionPlayer.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/FolderReveal.h"
#include "ui/kit/SymbolButton.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kb {
namespace {

using DesignSystem::TextStyle;

void colourLabel(QLabel& label, const QColor& colour)
{
    // Changes a copy of the label's own palette, so its other colour roles stay as they are.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

} // namespace

SessionRowView::SessionRowView(AppState& state, UiServices services, SessionFolder session, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , services_(services)
    , session_(std::move(session))
{
    setObjectName(QStringLiteral("sessionRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(kSpacing);

    play_ = new SymbolButton(QStringLiteral("play.circle"), this);
    play_->setObjectName(QStringLiteral("sessionPlay"));
    play_->setSymbolSize(DesignSystem::font(TextStyle::body).pixelSize() + 3);
    connect(play_, &SymbolButton::clicked, this, &SessionRowView::playOrStop);
    row->addWidget(play_, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    // Text and colour are set in refresh(), so the name stays blank until the call at the end of
    // the constructor.
    name_ = new ElidedLabel(this);
    name_->setObjectName(QStringLiteral("sessionName"));
    name_->setFont(DesignSystem::font(TextStyle::caption));
    lines->addWidget(name_);
    date_ = new QLabel(dateText(session_.date), this);
    date_->setObjectName(QStringLiteral("sessionDate"));
    date_->setTextFormat(Qt::PlainText);
    date_->setFont(DesignSystem::sansFont(kDatePixelSize));
    colourLabel(*date_, DesignSystem::tertiaryText());
    lines->addWidget(date_);
    row->addLayout(lines, 1);

    folder_ = new SymbolButton(QStringLiteral("arrow.up.forward.square"), this);
    folder_->setObjectName(QStringLiteral("sessionFolder"));
    folder_->setSymbolSize(DesignSystem::font(TextStyle::caption).pixelSize() + 2);
    folder_->setSymbolColor(DesignSystem::secondaryText());
    folder_->setToolTip(tr("Show the session folder in the file manager"));
    connect(folder_, &SymbolButton::clicked, this, &SessionRowView::showFolder);
    row->addWidget(folder_, 0, Qt::AlignVCenter);

    // Connected after the child widgets are made, because refresh() uses play_ and name_ without a
    // null check.
    SessionPlayer& player = state.sessionPlayer();
    connect(&player, &SessionPlayback::isActiveChanged, this, &SessionRowView::refresh);
    connect(&player, &SessionPlayback::sessionChanged, this, &SessionRowView::refresh);
    connect(&state.recorder(), &RecordingCoordinator::isRecordingChanged, this, &SessionRowView::refresh);
    refresh();
}

SessionRowView::~SessionRowView() = default;

QString SessionRowView::dateText(const QDateTime& date)
{
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    // Hours and minutes: some locales' short time format carries the seconds too.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The separator goes with the seconds: "h:mm:ss AP" becomes "h:mm AP", and a format without
    // seconds passes unchanged.
    timeFormat.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(local.time(), timeFormat);
}

bool SessionRowView::isLoaded() const
{
    const QString& loaded = state_.sessionPlayer().folder();
    // Both paths are cleaned first, so a loaded "/rec/a/" or "/rec//a" matches the row's "/rec/a".
    // The comparison is of text alone and resolves no links.
    return !loaded.isEmpty() && QDir::cleanPath(loaded) == QDir::cleanPath(session_.path);
}

void SessionRowView::refresh()
{
    const bool loaded = isLoaded();
    play_->setSymbol(loaded ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle"));
    play_->setSymbolColor(loaded ? DesignSystem::playbackAccent() : DesignSystem::secondaryText());
    play_->setToolTip(loaded ? tr("Stop playback") : tr("Play the session in the program viewer"));
    // This holds for the loaded session too, so during a recording the button can neither start
    // nor stop playback.
    play_->setEnabled(!state_.recorder().isRecording());
    colourLabel(*name_, loaded ? DesignSystem::playbackAccent() : DesignSystem::primaryText());
    name_->setFullText(session_.name);
}

void SessionRowView::playOrStop()
{
    // Asks the player again at the moment of the click, so the choice does not depend on the
    // symbol last drawn.
    if (isLoaded())
        state_.sessionPlayer().stop();
    else
        loadUnlessRecording();
}

void SessionRowView::loadUnlessRecording()
{
    // The recorder is asked here as well because a double click bypasses the disabled play button,
    // and a context menu left open may outlast the start of a recording.
    if (!state_.recorder().isRecording())
        state_.sessionPlayer().load(session_.path);
}

void SessionRowView::showFolder()
{
    FolderReveal::reveal(services_, session_.path, this);
}

void SessionRowView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Other buttons get the base class's handling, so a double right click does not load the
    // session.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    loadUnlessRecording();
}

std::unique_ptr<QMenu> SessionRowView::makeContextMenu()
{
    // The row is the menu's Qt parent as well, so a caller holding the pointer must let go of it
    // before the row is destroyed.
    auto menu = std::make_unique<QMenu>(this);
    QAction* play = menu->addAction(tr("Play"), this, &SessionRowView::loadUnlessRecording);
    play->setEnabled(!state_.recorder().isRecording());
    menu->addAction(tr("Show in File Manager"), this, &SessionRowView::showFolder);
    const QString folder = session_.path;
    menu->addAction(tr("Export as ZIP\u2026"), this, [this, folder] { emit exportRequested(folder); });
    return menu;
}

void SessionRowView::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, so the menu has to outlive this function. Ownership is released
    // here and closing deletes the menu; if the row goes first, it deletes the menu as its child.
    QMenu* menu = makeContextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace kb
