/*
 * Shows one audio track's controls and keeps them in step with the track. User actions write to
 * the track through its setters, and the track's change signals lead back to refresh(),
 * refreshArm() or update(), so a change made elsewhere appears the same way. Values from the host
 * (sources, lock, callbacks, the list's open state) live in setup_ and are read again on each
 * refresh. refresh() ends in refreshArm(), which ends in refreshLook(), so one call brings the
 * whole header up to date.
 */
#include "ui/audio/TrackHeaderView.h"

#include "capture/audio/AudioTrack.h"
#include "ui/audio/SoundListToggle.h"
#include "ui/audio/TrackInputButton.h"
#include "ui/audio/WidgetOpacity.h"
#include "ui/audio/TrackMeterView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/NameField.h"
#include "ui/kit/OutsideText.h"
#include "ui/kit/SymbolButton.h"
#include "ui/kit/SymbolIcon.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kb {
namespace {

constexpr int kArmSymbolSize = 13;
constexpr double kLockedArmOpacity = 0.45;
constexpr int kColourCheckSize = 14;
constexpr double kHeaderBackgroundOpacity = 0.25;
constexpr double kEdgeOpacity = 0.08;

// A widget's palette is returned by const reference, so it is copied, changed in one role and set
// again; the other roles stay as they were.
void setTextColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette colours = widget.palette();
    colours.setColor(role, colour);
    widget.setPalette(colours);
}

} // namespace

TrackHeaderView::TrackHeaderView(std::shared_ptr<AudioTrack> track, Setup setup, QWidget* parent)
    : QWidget(parent)
    , track_(std::move(track))
    , setup_(std::move(setup))
{
    setObjectName(QStringLiteral("trackHeader"));
    arm_ = new SymbolButton(QStringLiteral("record.circle"), this);
    arm_->setObjectName(QStringLiteral("trackArm"));
    arm_->setSymbolSize(kArmSymbolSize);
    // The click changes only the track; the button's symbol and colour follow through
    // isArmedChanged.
    connect(arm_, &QAbstractButton::clicked, this, [this] { track_->setIsArmed(!track_->isArmed()); });

    name_ = new NameField(NameField::Escape::restoresText, this);
    name_->setObjectName(QStringLiteral("trackName"));
    name_->setFrame(false);
    // It takes the keyboard only when clicked with the primary button (eventFilter), so
    // no header's field holds the focus (and shows a cursor) when the pane opens, nor
    // after a right click on it: that opens the header's own menu, not the field's
    // editing menu, and typed keys still reach the studio's shortcuts.
    name_->setFocusPolicy(Qt::NoFocus);
    name_->setContextMenuPolicy(Qt::NoContextMenu);
    name_->installEventFilter(this);
    name_->setPlaceholderText(tr("Name"));
    name_->setFont(DesignSystem::sansFont(10, true));
    name_->setText(track_->name());
    setTextColour(*name_, QPalette::Base, Qt::transparent);
    setTextColour(*name_, QPalette::Text, DesignSystem::primaryText());
    // The field draws its text a few pixels in from its edge; pulled back, the name starts
    // at the column's edge like the input label and the "Sounds" button under it.
    name_->setTextMargins(-kFieldTextInset, 0, 0, 0);
    // textEdited is emitted for the user's edits but not for setText(), so a name arriving from
    // the track is not written back to it.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { track_->setName(text); });

    column_ = new QWidget(this);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kColumnSpacing);
    // The equal stretches above and below keep the name and the input row centred together in the
    // header's height.
    column->addStretch(1);
    column->addWidget(name_);
    column->addWidget(buildInputRow(), 0, Qt::AlignLeft);
    column->addStretch(1);

    meter_ = new TrackMeterView(track_, this);
    meter_->setFixedWidth(kMeterWidth);
    auto* meterBox = new QVBoxLayout;
    meterBox->setContentsMargins(0, kMeterPadding, 0, kMeterPadding);
    meterBox->addWidget(meter_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    row->setSpacing(kSpacing);
    row->addWidget(arm_, 0, Qt::AlignVCenter);
    row->addWidget(column_, 1);
    row->addLayout(meterBox);

    // The track is shared and may outlive this header. With `this` as the context of each
    // connection, Qt drops them when the header is destroyed.
    AudioTrack* model = track_.get();
    connect(model, &AudioTrack::nameChanged, this, [this] {
        // setText() moves the cursor to the end and clears the undo history, so it must not run
        // when the change came from typing in this very field.
        if (name_->text() != track_->name())
            name_->setText(track_->name());
    });
    connect(model, &AudioTrack::isArmedChanged, this, &TrackHeaderView::refreshArm);
    connect(model, &AudioTrack::colorIndexChanged, this, [this] { update(); });
    connect(model, &AudioTrack::inputChanged, this, &TrackHeaderView::refresh);
    // The engine places the input after it has announced its devices, on every start.
    connect(model, &AudioTrack::resolvedInputChanged, this, &TrackHeaderView::refresh);
    // Must come after all the widgets are built: the refresh chain uses arm_, column_ and meter_
    // without a null check.
    refresh();
}

// Creates either sounds_ or input_ and leaves the other null, which is why refresh() tests each
// one. column_ must already exist, since it becomes the parent.
QWidget* TrackHeaderView::buildInputRow()
{
    if (track_->isSoundboard()) {
        sounds_ = new SoundListToggle(column_);
        connect(sounds_, &QAbstractButton::clicked, this, [this] {
            if (setup_.soundboardExpansion)
                setup_.soundboardExpansion->set(!setup_.soundboardExpansion->get());
            refresh();
        });
        return sounds_;
    }
    input_ = new TrackInputButton(column_);
    input_->setObjectName(QStringLiteral("trackInput"));
    input_->setFont(DesignSystem::monoFont(10));
    input_->setToolTip(tr("Pick a physical input (the device is activated automatically)"));
    menu_ = new QMenu(input_);
    menu_->setObjectName(QStringLiteral("trackInputMenu"));
    // Filling the menu just before it opens means setSources() and input changes need only update
    // the button, not the menu's entries.
    connect(menu_, &QMenu::aboutToShow, this, [this] { inputMenu(); });
    input_->setMenu(menu_);
    return input_;
}

void TrackHeaderView::setSources(TrackInputMenu::Sources sources)
{
    setup_.sources = std::move(sources);
    refresh();
}

void TrackHeaderView::setLocked(bool locked)
{
    setup_.locked = locked;
    refresh();
}

QString TrackHeaderView::inputLabel() const
{
    return TrackInputMenu::inputLabel(*track_, setup_.sources);
}

bool TrackHeaderView::inputValid() const
{
    return TrackInputMenu::inputValid(*track_);
}

double TrackHeaderView::opacity() const
{
    return track_->isArmed() ? 1.0 : kUnarmedOpacity;
}

QMenu& TrackHeaderView::inputMenu()
{
    if (!menu_) // the soundboard track has none; an empty menu keeps callers simple
        menu_ = new QMenu(this);
    else
        TrackInputMenu::fill(*menu_, *track_, setup_.sources, menu_);
    return *menu_;
}

void TrackHeaderView::refresh()
{
    // An input that is not valid turns the label orange, on the input button and the "Sounds"
    // button alike.
    const QColor labelColour = inputValid() ? DesignSystem::secondaryText() : DesignSystem::orange();
    if (input_) {
        // The label is outside text on a button, where '&' would mark a mnemonic.
        input_->setText(OutsideText::menuEntry(inputLabel()));
        setTextColour(*input_, QPalette::ButtonText, labelColour);
        input_->setEnabled(!setup_.locked);
    }
    if (sounds_) {
        sounds_->setColor(labelColour);
        // Without an expansion, or while its getter returns false, the button shows the list as
        // closed.
        sounds_->setOpen(setup_.soundboardExpansion && setup_.soundboardExpansion->get());
    }
    refreshArm();
}

void TrackHeaderView::refreshArm()
{
    const bool armed = track_->isArmed();
    arm_->setSymbol(armed ? QStringLiteral("record.circle.fill") : QStringLiteral("record.circle"));
    const QColor colour = armed ? DesignSystem::red() : DesignSystem::secondaryText();
    arm_->setSymbolColor(colour);
    // While locked the button is off, but which tracks record still shows.
    QColor dimmed = colour;
    // The factor scales the colour's own alpha, so an opaque colour ends at 0.45 and a translucent
    // one gets fainter still.
    dimmed.setAlphaF(colour.alphaF() * kLockedArmOpacity);
    arm_->setDisabledSymbolColor(dimmed);
    arm_->setToolTip(armed ? tr("Armed \u2013 this track records (click to disarm)")
                           : tr("Not armed \u2013 this track is NOT recorded"));
    arm_->setEnabled(!setup_.locked);
    refreshLook();
}

// Applies the armed or unarmed opacity piece by piece: the arm button and the column through
// setWidgetOpacity(), the meter through its own setter, and the background through update(), as
// paintEvent() reads opacity() itself.
void TrackHeaderView::refreshLook()
{
    const double o = opacity();
    setWidgetOpacity(*arm_, o);
    setWidgetOpacity(*column_, o);
    meter_->setOpacity(o);
    update();
}

// Builds a new menu on each call, so the check mark and the enabled entries reflect the track and
// the lock at that moment. The caller owns the result, although the header is also its parent.
std::unique_ptr<QMenu> TrackHeaderView::makeContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    QMenu* colours = menu->addMenu(tr("Track Color"));
    for (int i = 0; i < DesignSystem::kTrackPaletteSize; ++i) {
        QAction* entry = colours->addAction(DesignSystem::trackColorName(i), this, [this, i] { track_->setColorIndex(i); });
        if (i == track_->colorIndex()) {
            entry->setIcon(SymbolIcon::icon(QStringLiteral("checkmark"), DesignSystem::primaryText(), kColourCheckSize));
            // A QIcon does not tell which symbol it was made from, so the name is kept beside it
            // as a property.
            entry->setProperty("symbol", QStringLiteral("checkmark"));
        }
    }
    menu->addSeparator();
    // Both host actions run once the menu has closed: removing the track may take this
    // header, and the menu with it, away.
    QAction* restart = menu->addAction(tr("Restart Audio Engine"), this, [this] {
        // The queued call is bound to this header, so Qt discards it if the header is destroyed
        // before the event loop reaches it.
        QMetaObject::invokeMethod(this, [this] {
            if (setup_.onRestartEngine)
                setup_.onRestartEngine();
        }, Qt::QueuedConnection);
    });
    restart->setObjectName(QStringLiteral("restartEngine"));
    restart->setEnabled(!setup_.locked);
    menu->addSeparator();
    // The destructive entry: it takes the track (and its strip) away at once.
    QAction* remove = menu->addAction(tr("Remove Track"), this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            if (setup_.onRemove)
                setup_.onRemove();
        }, Qt::QueuedConnection);
    });
    remove->setObjectName(QStringLiteral("removeTrack"));
    remove->setProperty("destructive", true);
    remove->setEnabled(!setup_.locked);
    return menu;
}

void TrackHeaderView::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns while the menu is still open, so a unique_ptr here would destroy it at once.
    // Ownership passes to the parent header, and WA_DeleteOnClose frees the menu earlier, when it
    // closes.
    QMenu* menu = makeContextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TrackHeaderView::eventFilter(QObject* watched, QEvent* event)
{
    // setFocus() works even under Qt::NoFocus, which blocks only focus by Tab or click. The press
    // is not consumed, so the field still handles it and places its cursor.
    if (watched == name_ && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        name_->setFocus(Qt::MouseFocusReason);
    return QWidget::eventFilter(watched, event);
}

void TrackHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The painter's opacity multiplies each colour's alpha: the 0.25 background becomes 0.25 * 0.6
    // = 0.15 on an unarmed track.
    painter.setOpacity(opacity());
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, kHeaderBackgroundOpacity));
    painter.fillRect(QRect(0, 0, kColorBarWidth, height()), DesignSystem::trackColor(track_->colorIndex()));
    painter.fillRect(QRect(width() - 1, 0, 1, height()), QColor::fromRgbF(1, 1, 1, kEdgeOpacity));
}

} // namespace kb
