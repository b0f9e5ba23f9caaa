/*
 * Shows one source as a tile: its picture with badges, above a caption row of number, name, on-air
 * mark and arm button. Signals of the source, the state and the call client end in refresh(),
 * which reads the values afresh and calls layoutContent() only when the caption or format badge
 * changed. layoutContent() places the children by hand and takes the shortened name from the cache
 * behind elidedName(). Input goes the other way: a left press cuts to the source, and the context
 * menu changes the state by the source's id.
 */
#include "ui/sources/SourceTileView.h"

#include "app/sources/ManagedVideoSource.h"
#include "app/state/AppState.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/FrameView.h"
#include "ui/kit/OutsideText.h"
#include "ui/kit/UiPrompts.h"
#include "app/seams/AbstractCallClient.h"
#include "ui/sources/GuestMuteBadges.h"
#include "ui/sources/SourceArmButton.h"
#include "ui/sources/TextBadge.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

using DesignSystem::TextStyle;

QColor idleGray()
{
    QColor gray = DesignSystem::gray();
    gray.setAlphaF(float(SourceTileView::kIdleBorderOpacity));
    return gray;
}

TextBadge::Style formatStyle()
{
    return {DesignSystem::monoFont(9), QColor::fromRgbF(1, 1, 1, 0.92f), QColor::fromRgbF(0, 0, 0, 0.6f), 5, 2, 3};
}

TextBadge::Style numberStyle()
{
    return {DesignSystem::monoFont(DesignSystem::font(TextStyle::caption).pixelSize(), true), Qt::white, idleGray(),
            5, 1, 3};
}

// An id not in the list gives 0, the same as the first entry, so makeContextMenu() then offers no
// move up.
std::int64_t indexOf(const AppState& state, const QUuid& id)
{
    const auto& sources = state.sources();
    const auto found =
        std::find_if(sources.begin(), sources.end(), [&](const auto& source) { return source->id() == id; });
    return found == sources.end() ? 0 : std::int64_t(found - sources.begin());
}

} // namespace

SourceTileView::SourceTileView(AppState& state, std::shared_ptr<ManagedVideoSource> source, int shortcutNumber,
                               UiPrompts& prompts, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , source_(std::move(source))
    , shortcutNumber_(shortcutNumber)
    , prompts_(prompts)
{
    setObjectName(QStringLiteral("sourceTile"));
    preview_ = new FrameView(source_->frameStore(), kPreviewFPS, this);
    preview_->setObjectName(QStringLiteral("sourcePreview"));
    preview_->setCornerRadius(kCornerRadius);
    // The format and guest badges are children of the picture, so hiding the preview hides them
    // too.
    format_ = new TextBadge(QString(), formatStyle(), preview_);
    format_->setObjectName(QStringLiteral("formatBadge"));
    guestBadges_ = new GuestMuteBadges(preview_);
    guestBadges_->move(kGuestBadgeInset, kGuestBadgeInset);
    number_ = new TextBadge(QString::number(shortcutNumber_), numberStyle(), this);
    number_->setObjectName(QStringLiteral("numberBadge"));
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("sourceName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(DesignSystem::font(TextStyle::caption));
    onAir_ = new QLabel(tr("ON AIR"), this);
    onAir_->setObjectName(QStringLiteral("onAir"));
    onAir_->setFont(DesignSystem::sansFont(DesignSystem::font(TextStyle::caption2).pixelSize(), true));
    QPalette onAirPalette = onAir_->palette();
    onAirPalette.setColor(QPalette::WindowText, DesignSystem::red());
    onAir_->setPalette(onAirPalette);
    arm_ = new SourceArmButton(source_, state.recorder(), this);

    connect(&state, &AppState::programSourceIDChanged, this, &SourceTileView::refresh);
    connect(source_.get(), &ManagedVideoSource::nameChanged, this, &SourceTileView::refresh);
    connect(source_.get(), &ManagedVideoSource::formatInfoChanged, this, &SourceTileView::refresh);
    connect(source_.get(), &ManagedVideoSource::signalStateChanged, this, &SourceTileView::refresh);
    connect(&state, &AppState::callClientChanged, this, &SourceTileView::followCallClient);
    // Comes last because it runs the first refresh(), which needs every child widget in place.
    followCallClient();
}

SourceTileView::~SourceTileView() = default;

QString SourceTileView::moveUpText(qint64 number)
{
    return tr("Move Up (becomes %1)").arg(number);
}

QString SourceTileView::moveDownText(qint64 number)
{
    return tr("Move Down (becomes %1)").arg(number);
}

void SourceTileView::setShortcutNumber(int number)
{
    shortcutNumber_ = number;
    number_->setText(QString::number(number));
    // A number with more digits, as from 9 to 10, needs a wider badge and pushes the name along.
    layoutContent();
}

bool SourceTileView::isOnAir() const
{
    const auto& program = state_.programSourceID();
    return program && *program == source_->id();
}

bool SourceTileView::isFormatBadgeShown() const
{
    return !format_->isHidden();
}

void SourceTileView::setPreviewActive(bool active)
{
    preview_->setVisible(active);
}

bool SourceTileView::isPreviewActive() const
{
    return !preview_->isHidden();
}

void SourceTileView::followCallClient()
{
    // Drops the link to the former client first, or its roster changes could go on triggering
    // refreshes. Before any connection was made this does nothing.
    disconnect(rosterConnection_);
    if (AbstractCallClient* client = state_.callClient())
        rosterConnection_ = connect(client, &AbstractCallClient::guestsChanged, this, &SourceTileView::refresh);
    // Needed without a client too: guestMuteOf() then gives none and the badges go.
    refresh();
}

void SourceTileView::refresh()
{
    const bool onAir = isOnAir();
    preview_->setInnerBorder(onAir ? DesignSystem::red() : idleGray(), onAir ? kOnAirBorderWidth : 1);
    number_->setFill(onAir ? DesignSystem::red() : idleGray());
    const QString& format = source_->formatInfo();
    // A change of the program reaches every tile: only one whose caption or format badge
    // changed lays out again.
    const bool relayout = onAir_->isHidden() == onAir || format_->text() != format || source_->name() != laidOutName_;
    // The comparison above needs the old values still in the widgets, so these writes must follow
    // it.
    onAir_->setVisible(onAir);
    format_->setText(format);
    format_->setVisible(!format.isEmpty() && source_->signalState().isActive());
    if (QString tip = OutsideText::tooltip(source_->name()); tip != name_->toolTip())
        name_->setToolTip(tip);
    // These badges size themselves from a fixed corner, so a change in them needs no layout here.
    guestBadges_->setMute(guestMuteOf(state_, *source_));
    if (relayout)
        layoutContent();
}

void SourceTileView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void SourceTileView::layoutContent()
{
    // Rounds as SourceGridLayout::tileHeight() does, so that both agree on the picture's height:
    // 320 wide gives 180.
    const int pictureHeight = int(std::round(width() * 9.0 / 16.0));
    preview_->setGeometry(0, 0, width(), pictureHeight);
    format_->move(preview_->width() - kFormatInset - format_->width(),
                  preview_->height() - kFormatInset - format_->height());

    const int rowTop = pictureHeight + kSpacing;
    const int centre = rowTop + kCaptionHeight / 2;
    // Two edges close in on the name: the number moves the left one, the arm button and then the
    // on-air mark move the right one, and the name gets what lies between.
    int left = kCaptionPadding;
    int right = width() - kCaptionPadding;
    const auto placeAt = [centre](QWidget* widget, int x, QSize size) {
        widget->setGeometry(x, centre - size.height() / 2, size.width(), size.height());
    };
    placeAt(number_, left, number_->sizeHint());
    left += number_->sizeHint().width() + kCaptionSpacing;
    const QSize armSize = arm_->sizeHint();
    right -= armSize.width();
    placeAt(arm_, right, armSize);
    if (!onAir_->isHidden()) {
        const QSize onAirSize = onAir_->sizeHint();
        right -= kCaptionSpacing + onAirSize.width();
        placeAt(onAir_, right, onAirSize);
    }
    const int nameWidth = std::max(0, right - kCaptionSpacing - left);
    // refresh() compares with this full name, since the label's text may be a shortened one.
    laidOutName_ = source_->name();
    ElidedName& caption = elidedName(nameWidth);
    if (caption.text != name_->text())
        name_->setText(caption.text);
    // A negative height means not yet measured. It is taken after setText() so that it belongs to
    // this text, and the reference stores it in the cache for later layouts.
    if (caption.height < 0)
        caption.height = name_->sizeHint().height();
    placeAt(name_, left, QSize(nameWidth, caption.height));
}

// Looks for an entry of the same name and width before shortening again; going on or off air, for
// one, switches the caption between widths. Misses overwrite the entries in turn. The reference
// points into the cache and holds its value only until a later miss reuses that entry.
SourceTileView::ElidedName& SourceTileView::elidedName(int width)
{
    const QString& name = source_->name();
    for (ElidedName& entry : elidedNames_)
        if (entry.width == width && entry.name == name)
            return entry;
    ElidedName& entry = elidedNames_[nextElidedName_];
    nextElidedName_ = (nextElidedName_ + 1) % elidedNames_.size();
    entry = ElidedName{name, width, name_->fontMetrics().elidedText(name, Qt::ElideRight, width)};
    return entry;
}

void SourceTileView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    state_.cut(source_->id());
}

// Labels and enabled states are taken from the state as it is now, so the menu has to be built
// anew for each use. The tile is also the menu's parent and would delete it: the returned pointer
// must be released or destroyed before the tile goes.
std::unique_ptr<QMenu> SourceTileView::makeContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setToolTipsVisible(true);
    const bool recording = state_.recorder().isRecording();
    const std::int64_t i = indexOf(state_, source_->id());
    const auto n = std::int64_t(state_.sources().size());
    const QUuid id = source_->id();

    // Tile numbers count from 1 and i from 0, so one up becomes i and one down becomes i + 2: at i
    // = 2 of 5 the labels say 2 and 4. At the ends the clamps keep the number within the list, on
    // an entry that is disabled there.
    QAction* up = menu->addAction(moveUpText(std::max<std::int64_t>(i, 1)),
                                  this, [this, id] { state_.moveSource(id, -1); });
    up->setEnabled(i != 0 && !recording);
    QAction* down = menu->addAction(moveDownText(std::min(n, i + 2)), this, [this, id] { state_.moveSource(id, 1); });
    down->setEnabled(!recording && i + 1 != n);
    menu->addSeparator();
    QAction* rename = menu->addAction(tr("Rename\u2026"), this, &SourceTileView::beginRename);
    rename->setToolTip(tr("Give the source a friendly name \u2013 used in ISO filenames, outputs and remote control"));
    rename->setEnabled(!recording);
    QAction* reload = menu->addAction(tr("Reload Source"), this, [this, id] { state_.reloadSource(id); });
    reload->setToolTip(tr("Stop and restart this source's capture \u2013 use if the signal is stuck"));
    reload->setEnabled(!recording);
    menu->addSeparator();
    QAction* remove = menu->addAction(tr("Remove Source"), this, [this, id] { state_.removeSource(id); });
    remove->setObjectName(QStringLiteral("removeSource"));
    remove->setEnabled(!recording);
    return menu;
}

void SourceTileView::beginRename()
{
    UiPrompts::TextRequest request;
    request.title = tr("Rename Source");
    request.message =
        tr("The name follows the source everywhere: preview, ISO filename, outputs and Companion.");
    request.initialText = source_->name();
    request.acceptButton = tr("Save");
    request.placeholder = tr("Name");
    request.alternateButton = tr("Use Device Name");
    request.alternateText = QString();
    const QUuid id = source_->id();
    // The answer comes through a callback, which carries the id by value. Without a name in it,
    // the source keeps the one it has.
    prompts_.askText(request, this, [this, id](std::optional<QString> name) {
        if (name)
            state_.renameSource(id, *name);
    });
}

void SourceTileView::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, so a menu still held by the unique_ptr would be destroyed as this
    // method ends. It is released here and frees itself on closing.
    QMenu* menu = makeContextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace kb
