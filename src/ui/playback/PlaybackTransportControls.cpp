/*
 * Builds a row of buttons whose clicks go straight to the player as seeks, marker jumps, a play
 * toggle or a stop. State comes back the other way: the player's isPlayingChanged signal runs
 * showPlaying, which sets the middle button's symbol and tooltip, so a click does not change that
 * button by itself. The order of the constructor's calls is the order on screen, because addButton
 * appends to the layout.
 */
#include "ui/playback/PlaybackTransportControls.h"

#include "playback/SessionPlayback.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"

#include <QHBoxLayout>
#include <QPainter>

namespace kb {
namespace {

// The short upright line between the skip buttons and close.
class VerticalDivider final : public QWidget {
public:
    VerticalDivider(int height, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("transportDivider"));
        setFixedSize(1, height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.15f));
    }
};

} // namespace

PlaybackTransportControls::PlaybackTransportControls(SessionPlayback& player, QWidget* parent)
    : QWidget(parent)
    , player_(player)
{
    setObjectName(QStringLiteral("playbackTransport"));
    // Giving the layout this widget as parent installs it, which must happen before the first
    // addButton call, since that fetches it through layout().
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The sign is the direction: -1 asks for the marker before, 1 for the one after.
    connect(addButton(QStringLiteral("chevron.backward.to.line"), tr("Previous marker/sync point"), "previousMarker"),
            &QAbstractButton::clicked, this, [this] { player_.jumpToMarker(-1); });
    SymbolButton* back = addButton(QStringLiteral("gobackward.10"), tr("Back 10 seconds"), "back10");
    back->setSymbolSize(kSkipSymbolSize);
    // The target is worked out from the position at the click: at 4 s it is -6, handed on as it
    // is.
    connect(back, &QAbstractButton::clicked, this, [this] { player_.seek(player_.currentSeconds() - kSkipSeconds); });

    playPause_ = addButton(QStringLiteral("play.fill"), tr("Play"), "playPause");
    playPause_->setSymbolSize(kPlaySymbolSize);
    playPause_->setSymbolColor(DesignSystem::playbackAccent());
    QColor ring = DesignSystem::playbackAccent();
    ring.setAlphaF(0.6f);
    playPause_->setRing(kPlayDiameter, ring, kPlayRingWidth);
    connect(playPause_, &QAbstractButton::clicked, this, [this] { player_.togglePlay(); });

    SymbolButton* forward = addButton(QStringLiteral("goforward.10"), tr("Forward 10 seconds"), "forward10");
    forward->setSymbolSize(kSkipSymbolSize);
    connect(forward, &QAbstractButton::clicked, this,
            [this] { player_.seek(player_.currentSeconds() + kSkipSeconds); });
    connect(addButton(QStringLiteral("chevron.forward.to.line"), tr("Next marker/sync point"), "nextMarker"),
            &QAbstractButton::clicked, this, [this] { player_.jumpToMarker(1); });
    row->addWidget(new VerticalDivider(kDividerHeight, this), 0, Qt::AlignVCenter);
    connect(addButton(QStringLiteral("xmark.circle"), tr("Close playback \u2013 back to live"), "closePlayback"),
            &QAbstractButton::clicked, this, [this] { player_.stop(); });

    connect(&player_, &SessionPlayback::isPlayingChanged, this, &PlaybackTransportControls::showPlaying);
    // The button was built as "Play", so a player that is already running needs this first call to
    // show the pause symbol.
    showPlaying();
}

SymbolButton* PlaybackTransportControls::addButton(const QString& symbol, const QString& help, const char* name)
{
    auto* button = new SymbolButton(symbol, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(help);
    // The cast relies on the constructor having installed a QHBoxLayout.
    static_cast<QHBoxLayout*>(layout())->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

void PlaybackTransportControls::showPlaying()
{
    // Symbol and tooltip name what a click will do, not the present state: while playing they
    // offer the pause.
    const bool playing = player_.isPlaying();
    playPause_->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    playPause_->setToolTip(playing ? tr("Pause") : tr("Play"));
}

} // namespace kb
