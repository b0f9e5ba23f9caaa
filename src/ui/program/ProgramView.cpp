/*
 * Shows the live program or the played session in one 16:9 rectangle with a caption under it.
 * Signals from the player, the recorder and the state lead to refresh, which reads their values
 * anew, sets visibility, frame, badge and caption, and ends with layoutContent. A resize runs
 * layoutContent without refresh, so it works from the caption name refresh last stored. A change
 * of the source list also rebuilds the name connections first.
 */
#include "ui/program/ProgramView.h"

#include "app/sources/VideoRouter.h"
#include "app/state/AppState.h"
#include "playback/SessionPlayback.h"
#include "playback/SessionPlayer.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/FrameView.h"
#include "ui/playback/PlayerVideoView.h"

#include <QLabel>

#include <cmath>

namespace kb {
namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QLabel* captionLabel(QWidget* parent, const char* objectName, bool bold)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignSystem::sansFont(DesignSystem::font(DesignSystem::TextStyle::caption).pixelSize(), bold));
    return label;
}

} // namespace

ProgramView::ProgramView(AppState& state, QWidget* parent)
    : ProgramView(state, state.sessionPlayer(), {}, parent)
{
}

ProgramView::ProgramView(AppState& state, SessionPlayback& player, RecIndicator::Clock clock, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , player_(player)
{
    setObjectName(QStringLiteral("programView"));
    // Gives 176 × 106: an area of 160 × 90 inside the padding, which picture and caption share.
    setMinimumSize(2 * kPadding + 160, 2 * kPadding + 90);
    // Parent of both frame views and the badge, so they move with the picture and the badge's
    // inset counts from its corner.
    picture_ = new QWidget(this);
    picture_->setObjectName(QStringLiteral("programPicture"));
    live_ = new FrameView(state.router().programFrameStore(), kLiveFPS, picture_);
    live_->setObjectName(QStringLiteral("programLive"));
    playback_ = new PlayerVideoView(player, picture_);
    for (FrameView* view : {static_cast<FrameView*>(live_), static_cast<FrameView*>(playback_)})
        view->setCornerRadius(kCornerRadius);
    // The badge starts without a date; the refresh at the end of the constructor hands it the
    // recorder's.
    badge_ = new RecIndicator(std::nullopt, std::move(clock), picture_);
    badge_->move(kBadgeInset, kBadgeInset);
    title_ = captionLabel(this, "programCaptionTitle", true);
    name_ = captionLabel(this, "programCaptionName", false);

    RecordingCoordinator& recorder = state.recorder();
    connect(&player, &SessionPlayback::isActiveChanged, this, &ProgramView::refresh);
    connect(&player, &SessionPlayback::sessionChanged, this, &ProgramView::refresh);
    connect(&recorder, &RecordingCoordinator::isRecordingChanged, this, &ProgramView::refresh);
    connect(&recorder, &RecordingCoordinator::recordStartDateChanged, this, &ProgramView::refresh);
    connect(&state, &AppState::programSourceIDChanged, this, &ProgramView::refresh);
    connect(&state, &AppState::sourcesChanged, this, [this] {
        reconnectSourceNames();
        refresh();
    });
    // Sources already in the list are connected here, without waiting for a sourcesChanged signal.
    reconnectSourceNames();
    refresh();
}

ProgramView::~ProgramView() = default;

QString ProgramView::programSourceName(const AppState& state)
{
    const auto& id = state.programSourceID();
    if (id)
        for (const auto& source : state.sources())
            if (source->id() == *id)
                return source->name();
    return QStringLiteral("\u2013");
}

bool ProgramView::isShowingPlayback() const
{
    // A session can be active before its player is there; until then the live picture stays,
    // although the frame and caption already tell of playback.
    return player_.isActive() && player_.hasPlayer();
}

bool ProgramView::isBadgeShown() const
{
    // isHidden reflects what refresh set. isVisible would also be false while a parent window is
    // not shown.
    return !badge_->isHidden();
}

QColor ProgramView::borderColor() const
{
    // Playback is tested first, so a session loaded during a recording gets the accent frame, not
    // the red one.
    if (player_.isActive())
        return withOpacity(DesignSystem::playbackAccent(), kPlaybackBorderOpacity);
    if (state_.recorder().isRecording())
        return withOpacity(DesignSystem::red(), kRecordingBorderOpacity);
    return Qt::transparent;
}

QString ProgramView::captionTitle() const
{
    return title_->text();
}

void ProgramView::reconnectSourceNames()
{
    // Old connections go first; otherwise a source that stays in the list would call refresh twice
    // for one rename after the next list change.
    for (const auto& connection : nameConnections_)
        disconnect(connection);
    nameConnections_.clear();
    // A renamed program source renames the caption.
    for (const auto& source : state_.sources())
        nameConnections_.push_back(
            connect(source.get(), &ManagedVideoSource::nameChanged, this, &ProgramView::refresh));
}

void ProgramView::refresh()
{
    // Two conditions are kept apart: `active` picks the caption's words and colour, `playback`
    // picks the picture and hides the badge.
    const bool active = player_.isActive();
    const bool playback = isShowingPlayback();
    const bool recording = state_.recorder().isRecording();

    live_->setVisible(!playback);
    playback_->setVisible(playback);
    const QColor border = borderColor();
    for (FrameView* view : {static_cast<FrameView*>(live_), static_cast<FrameView*>(playback_)})
        view->setInnerBorder(border, border.alpha() > 0 ? kBorderWidth : 0);

    badge_->setStartDate(state_.recorder().recordStartDate());
    badge_->setVisible(recording && !playback);
    // The badge overlaps its sibling frame views, so it is put on top of them.
    badge_->raise();

    // The palette is set only when the colour differs, which spares the label a palette change on
    // each refresh.
    if (const QColor colour = active ? DesignSystem::playbackAccent() : DesignSystem::red();
        title_->palette().color(QPalette::WindowText) != colour) {
        QPalette titlePalette = title_->palette();
        titlePalette.setColor(QPalette::WindowText, colour);
        title_->setPalette(titlePalette);
    }
    title_->setText(active ? tr("PLAYBACK") : tr("PROGRAM"));
    // Title and name must be set before the layout, which measures both.
    captionName_ = active ? player_.sessionName() : programSourceName(state_);
    layoutContent();
}

void ProgramView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void ProgramView::layoutContent()
{
    const QRect area = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const int captionWidth = std::max(0, area.width() - 2 * kCaptionPadding);
    const QSize titleSize = title_->sizeHint();
    // The name gets what the title leaves; in a very narrow view this is held at 0 rather than
    // going negative.
    const int nameWidth = std::max(0, captionWidth - titleSize.width() - kCaptionSpacing);
    int nameHeight = 0;
    if (player_.isActive()) {
        // The session's name stays on one line.
        name_->setWordWrap(false);
        // Only the label gets the shortened text; captionName_ stays whole, so a wider view can
        // show more of it again.
        name_->setText(name_->fontMetrics().elidedText(captionName_, Qt::ElideRight, nameWidth));
        nameHeight = name_->sizeHint().height();
    } else {
        name_->setWordWrap(true);
        name_->setText(captionName_);
        nameHeight = name_->heightForWidth(nameWidth);
        // QLabel answers -1 when it has no height for a width; the size hint then stands in.
        if (nameHeight < 0)
            nameHeight = name_->sizeHint().height();
    }
    const int captionHeight = std::max(titleSize.height(), nameHeight);

    // The caption takes its height first and the picture gets the rest, so a name wrapped over
    // more lines can make the picture smaller.
    const int maxPictureHeight = std::max(0, area.height() - kSpacing - captionHeight);
    // The tighter side decides. In a view of 800 × 600 the area is 784 × 584; with a caption 16
    // high, 564 pixels of height would allow a width of 1002, so the width of 784 wins and the
    // picture is 784 × 441.
    const double fitWidth = std::min(double(area.width()), maxPictureHeight * 16.0 / 9.0);
    const int pictureWidth = int(std::floor(fitWidth));
    const int pictureHeight = int(std::floor(fitWidth * 9.0 / 16.0));
    // Picture, gap and caption are centred as one block: in that example 441 + 4 + 16 = 461 leaves
    // 123, so the top is 8 + 61 = 69.
    const int top = area.top() + (area.height() - (pictureHeight + kSpacing + captionHeight)) / 2;
    pictureRect_ = QRect(area.left() + (area.width() - pictureWidth) / 2, top, pictureWidth, pictureHeight);

    picture_->setGeometry(pictureRect_);
    live_->setGeometry(picture_->rect());
    playback_->setGeometry(picture_->rect());
    // QRect's bottom() is the last row inside the rectangle, hence the 1.
    const int captionTop = pictureRect_.bottom() + 1 + kSpacing;
    const int captionLeft = area.left() + kCaptionPadding;
    // Title and name are each centred on the row's height, so a one-line title sits at the middle
    // of a wrapped name.
    title_->setGeometry(captionLeft, captionTop + (captionHeight - titleSize.height()) / 2, titleSize.width(),
                        titleSize.height());
    name_->setGeometry(captionLeft + titleSize.width() + kCaptionSpacing,
                       captionTop + (captionHeight - nameHeight) / 2, nameWidth, nameHeight);
}

} // namespace kb
