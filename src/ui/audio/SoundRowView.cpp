/*
 * Shows one soundboard sound and passes the user's actions on to the engine. A rename, loop switch
 * or other action calls the engine and leaves the row's own copy as it is; the changed sound comes
 * back through setSound(). That method and setPlaying() store the new state and call refresh(),
 * the one place that brings the widgets in line with it. The progress view exists just while the
 * sound plays.
 */
#include "ui/audio/SoundRowView.h"

#include "capture/audio/SoundboardEngine.h"
#include "ui/audio/GainTrimPopup.h"
#include "ui/audio/SoundFiles.h"
#include "ui/audio/SoundProgressView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/NameField.h"
#include "ui/kit/SymbolButton.h"
#include "ui/kit/UiPrompts.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kb {
namespace {

// Multiplied into the colour's own alpha, so a translucent colour becomes fainter still.
constexpr double kLoopOffOpacity = 0.4;

QLabel* smallLabel(QWidget* parent, bool mono)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(mono ? DesignSystem::monoFont(10) : DesignSystem::font(DesignSystem::TextStyle::caption2));
    return label;
}

// Labels, tool buttons and line edits take their text colour from different palette roles. Setting
// all three lets one helper serve each kind of widget in the row.
void paintText(QWidget& widget, QColor color)
{
    QPalette look = widget.palette();
    look.setColor(QPalette::WindowText, color);
    look.setColor(QPalette::ButtonText, color);
    look.setColor(QPalette::Text, color);
    widget.setPalette(look);
}

} // namespace

SoundRowView::SoundRowView(SoundboardEngine& engine, UiPrompts& prompts, SoundboardSound sound, QColor accent,
                           QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , prompts_(prompts)
    , sound_(std::move(sound))
    , accent_(accent)
{
    setObjectName(QStringLiteral("soundRow"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPaddingX, 0, kPaddingX, 0);
    row->setSpacing(kSpacing);

    play_ = new SymbolButton(QStringLiteral("play.circle"), this);
    play_->setSymbolSize(kPlaySymbolSize);
    connect(play_, &QAbstractButton::clicked, this, &SoundRowView::triggerSound);

    column_ = new QWidget(this);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The local pointer keeps the NameField type for its editingEnded signal, while the member is
    // a plain QLineEdit.
    auto* name = new NameField(NameField::Escape::restoresText, column_);
    name_ = name;
    name_->setObjectName(QStringLiteral("soundName"));
    name_->setAccessibleName(tr("Name"));
    name_->setFrame(false);
    name_->setFont(DesignSystem::sansFont(10, true));
    name_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // A right click on the name opens the row's menu, as anywhere else on the row.
    name_->setContextMenuPolicy(Qt::NoContextMenu);
    // textEdited comes from the user's typing and not from setText(), so refresh() can write the
    // name without sending a rename back to the engine.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { engine_.renameSound(sound_.id, text); });
    // A name the soundboard did not take (an empty one) gives way to the sound's own.
    connect(name, &NameField::editingEnded, this, &SoundRowView::refresh);
    column->addWidget(name_);

    missing_ = smallLabel(this, false);
    missing_->setText(tr("File missing"));
    paintText(*missing_, DesignSystem::orange());
    loop_ = new SymbolButton(QStringLiteral("repeat"), this);
    loop_->setSymbolSize(10);
    // The sound is read at the click, not when the connection is made, so the switch flips the
    // latest state given to setSound().
    connect(loop_, &QAbstractButton::clicked, this, [this] { engine_.setLoop(sound_.id, !sound_.loop); });
    gain_ = new QToolButton(this);
    gain_->setObjectName(QStringLiteral("gainButton"));
    gain_->setAutoRaise(true);
    gain_->setFont(DesignSystem::monoFont(10));
    gain_->setToolTip(tr("Gain trim for this sound (level matching, included in the ISO file)"));
    connect(gain_, &QToolButton::clicked, this, &SoundRowView::showTrim);
    duration_ = smallLabel(this, true);
    duration_->setFixedWidth(kDurationWidth);
    duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    paintText(*duration_, DesignSystem::secondaryText());

    row->addWidget(play_);
    row->addWidget(column_, 1);
    row->addSpacing(4);
    row->addWidget(missing_);
    row->addWidget(loop_);
    row->addWidget(gain_);
    row->addWidget(duration_);
    refresh();
}

QString SoundRowView::durationLabel(const SoundboardSound& sound)
{
    // Written as a negated comparison so that a NaN length is caught along with zero and negative
    // ones.
    if (!sound.available || !(sound.durationSeconds > 0))
        return QStringLiteral("\u2013:\u2013\u2013");
    // Rounding comes before the split into minutes and seconds, so 59.6 s becomes 60 and reads
    // "1:00", not "0:60". A length of 0.3 s reads "0:00".
    const auto seconds = std::int64_t(std::llround(sound.durationSeconds));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

QString SoundRowView::gainText(double gainDB)
{
    // The plus flag gives every gain a sign: 1.5 reads "+1.5 dB" and 0 reads "+0.0 dB".
    return QString::asprintf("%+.1f dB", gainDB);
}

QColor SoundRowView::gainColor(double gainDB)
{
    return gainDB != 0 ? DesignSystem::primaryText() : DesignSystem::secondaryText();
}

void SoundRowView::setSound(SoundboardSound sound)
{
    // An equal copy changes nothing on screen, so the widgets are left alone.
    if (sound == sound_)
        return;
    sound_ = std::move(sound);
    refresh();
}

// Creates the progress view when play starts and deletes it when play stops, which ends its timer
// too. A repeated call with the same state returns early and keeps the running view.
void SoundRowView::setPlaying(bool playing)
{
    if (playing == playing_)
        return;
    playing_ = playing;
    if (playing_ && !progress_) {
        progress_ = new SoundProgressView(sound_.id, accent_, engine_.renderer(), column_);
        column_->layout()->addWidget(progress_);
    } else if (!playing_ && progress_) {
        // Deleting the widget also takes it out of the column's layout; the pointer is cleared
        // because progress() hands it out and the next start tests it.
        delete progress_;
        progress_ = nullptr;
    }
    refresh();
}

void SoundRowView::refresh()
{
    const QColor nameColor = sound_.available ? DesignSystem::primaryText() : DesignSystem::orange();
    play_->setSymbol(playing_ ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle"));
    // A missing file wins over playing: the symbol is orange even if the sound still plays, and
    // the accent is used just for an available one.
    play_->setSymbolColor(!sound_.available ? DesignSystem::orange() : playing_ ? accent_ : DesignSystem::primaryText());
    // Out of use while the file is missing, and orange like the name that says so.
    play_->setDisabledSymbolColor(DesignSystem::orange());
    play_->setEnabled(sound_.available);
    play_->setToolTip(playing_ ? tr("Stop (fades out)") : tr("Play this sound (takes over with a crossfade)"));
    // Typing renames the sound, and the new copy can arrive while the field is still in use.
    // Writing to a focused field would move the cursor and could overwrite newer letters, so the
    // name waits until the focus is gone.
    if (name_->text() != sound_.name && !name_->hasFocus())
        name_->setText(sound_.name);
    paintText(*name_, nameColor);
    missing_->setVisible(!sound_.available);
    QColor loopColor = DesignSystem::secondaryText();
    loopColor.setAlphaF(loopColor.alphaF() * float(kLoopOffOpacity));
    loop_->setSymbolColor(sound_.loop ? accent_ : loopColor);
    loop_->setToolTip(sound_.loop ? tr("Loop is on (music bed): the sound repeats until stopped")
                                  : tr("Loop is off: the sound plays once"));
    gain_->setText(gainText(sound_.gainDB));
    paintText(*gain_, gainColor(sound_.gainDB));
    duration_->setText(durationLabel(sound_));
    update();
}

void SoundRowView::triggerSound()
{
    // The engine answers with an error text or nothing. An error is put back into the engine as
    // its last error, led by the sound's name so that the user can tell which sound it concerns.
    if (const auto error = engine_.trigger(sound_.id, true))
        engine_.setLastError(sound_.name + QStringLiteral(": ") + *error);
}

void SoundRowView::showTrim()
{
    // The guarded pointer becomes null by itself when the popup is destroyed. Until then a second
    // request does nothing, so there is one popup per row at most.
    if (trim_)
        return;
    trim_ = new GainTrimPopup(engine_, sound_.id, sound_.gainDB, this);
    trim_->adjustSize();
    // Places the popup's top left corner at the button's lower left one, in screen coordinates.
    trim_->move(gain_->mapToGlobal(QPoint(0, gain_->height())));
    trim_->show();
}

// Builds the menu from the sound's present state, so it is made anew for each use. The caller owns
// the result and decides how long it lives.
std::unique_ptr<QMenu> SoundRowView::makeContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    QAction* loop = menu->addAction(tr("Loop"));
    loop->setCheckable(true);
    // Set before the connection below, so that showing the present state does not count as a
    // switch by the user.
    loop->setChecked(sound_.loop);
    connect(loop, &QAction::toggled, this, [this](bool on) { engine_.setLoop(sound_.id, on); });
    connect(menu->addAction(tr("Trim…")), &QAction::triggered, this, &SoundRowView::showTrim);
    if (!sound_.available)
        connect(menu->addAction(tr("Locate…")), &QAction::triggered, this, &SoundRowView::presentLocatePanel);
    menu->addSeparator();
    QAction* remove = menu->addAction(tr("Remove Sound"));
    remove->setProperty("destructive", true);
    connect(remove, &QAction::triggered, this, [this] { engine_.removeSound(sound_.id); });
    return menu;
}

void SoundRowView::presentLocatePanel()
{
    UiPrompts::FileRequest request{tr("Locate Sound"), {}, {}, SoundFiles::nameFilters()};
    request.acceptButton = tr("Locate Sound");
    // The id is copied into the callback, so the answer goes to the sound the chooser was opened
    // for. No path, or a file that is not audio, leaves the sound as it was.
    prompts_.chooseFileToOpen(request, this, [this, id = sound_.id](std::optional<QString> path) {
        if (path && SoundFiles::isAudioFile(*path))
            engine_.locateSound(id, *path);
    });
}

void SoundRowView::paintEvent(QPaintEvent*)
{
    // An idle row paints nothing of its own; the child widgets draw over the fill of a playing
    // one.
    if (!playing_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent_;
    fill.setAlphaF(float(kPlayingFillOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

void SoundRowView::contextMenuEvent(QContextMenuEvent* event)
{
    // Not exec(): "Remove Sound" takes this row away, which must not happen while a
    // nested event loop still runs inside this handler.
    QMenu* menu = makeContextMenu().release();
    // release() gave up the owning pointer, so closing the menu now deletes it. If the row goes
    // first, the menu goes with it as its child.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SoundRowView::mousePressEvent(QMouseEvent* event)
{
    // A press with another button clears the flag, so it cannot begin a drag.
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
}

void SoundRowView::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the horizontal and vertical way added up: with a threshold of 10, a move of
    // 6 right and 5 down counts 11 and starts the drag, while 5 and 4 does not.
    if (!pressed_ || (event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, because exec() runs its own event loop and a later move must
    // not start a second drag from the same press.
    pressed_ = false;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDragMimeType), sound_.id.toByteArray(QUuid::WithoutBraces));
    // The drag takes over the mime data, and Qt deletes the drag object when it is done.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    // Returns after the drop or a cancel. The row moves nothing itself: the place that accepts the
    // id does the reordering.
    drag->exec(Qt::MoveAction);
}

} // namespace kb
