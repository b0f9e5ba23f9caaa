/*
 * Looks up in the call client's roster whether a remote guest has muted the microphone or camera,
 * and paints the answer as a row of badges. guestMuteOf() reads the state anew on each call and
 * keeps nothing. setMute() turns its answer into a list of symbols, from which the size, the
 * visibility and the painting all follow.
 */
#include "ui/sources/GuestMuteBadges.h"

#include "app/seams/AbstractCallClient.h"
#include "app/sources/ManagedVideoSource.h"
#include "app/state/AppState.h"
#include "call/CallGuest.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>

namespace kb {

std::optional<GuestMute> guestMuteOf(const AppState& state, const ManagedVideoSource& source)
{
    const auto* guest = dynamic_cast<const CallGuest*>(source.source().get());
    const AbstractCallClient* client = state.callClient();
    if (!guest || !client)
        return std::nullopt;
    // Rows are matched by the guest's identity. A guest missing from the roster falls through to
    // none, which looks the same as an unmuted one.
    for (const AbstractCallClient::GuestRow& row : client->guestRows())
        if (row.id == guest->identity())
            return GuestMute{row.micMuted, row.camMuted};
    return std::nullopt;
}

GuestMuteBadges::GuestMuteBadges(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("guestMuteBadges"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

void GuestMuteBadges::setMute(std::optional<GuestMute> mute)
{
    QStringList symbols;
    if (mute && mute->cam)
        symbols.push_back(QStringLiteral("video.slash.fill"));
    if (mute && mute->mic)
        symbols.push_back(QStringLiteral("mic.slash.fill"));
    // An unchanged list ends here, so repeated refreshes cost no resize or repaint.
    if (symbols == symbols_)
        return;
    symbols_ = std::move(symbols);
    // sizeHint() reads symbols_, so the list must be stored first: two badges give 2 * 20 + 4 = 44
    // by 20.
    resize(sizeHint());
    setVisible(!symbols_.isEmpty());
    update();
}

QSize GuestMuteBadges::sizeHint() const
{
    const auto count = int(symbols_.size());
    if (count == 0)
        return {0, 0};
    return {count * kBadgeSize + (count - 1) * kSpacing, kBadgeSize};
}

void GuestMuteBadges::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int left = 0;
    for (const QString& symbol : symbols_) {
        const QRectF badge(left, 0, kBadgeSize, kBadgeSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DesignSystem::red());
        painter.drawEllipse(badge);
        SymbolIcon::paint(painter, badge.adjusted(kPadding, kPadding, -kPadding, -kPadding), symbol, Qt::white);
        left += kBadgeSize + kSpacing;
    }
}

} // namespace kb
