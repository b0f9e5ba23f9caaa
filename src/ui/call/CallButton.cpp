/*
 * Keeps a button's face in step with a call client that may be replaced or absent. followClient()
 * runs at construction and on each callClientChanged; it moves the single stored connection to the
 * current client, then lets refreshFace() read that client's state.
 */
#include "ui/call/CallButton.h"

#include "app/seams/AbstractCallClient.h"
#include "app/state/AppState.h"
#include "ui/kit/DesignSystem.h"

namespace kb {

CallButton::CallButton(AppState& state, QWidget* parent)
    : CaptionButton(tr("Call"), QStringLiteral("phone"), DesignSystem::primaryText(), parent)
    , state_(state)
{
    setObjectName(QStringLiteral("callButton"));
    setToolTip(helpText());
    connect(this, &QToolButton::clicked, this, &CallButton::panelRequested);
    connect(&state_, &AppState::callClientChanged, this, &CallButton::followClient);
    followClient();
}

QString CallButton::helpText()
{
    return tr("Call Manager \u2013 usage and call statistics");
}

bool CallButton::showsActive() const
{
    const AbstractCallClient* client = state_.callClient();
    return client && client->isActive();
}

void CallButton::followClient()
{
    // Drops the previous client first, or its later state changes would still trigger redraws. On
    // the first run the connection is empty and this does nothing.
    disconnect(clientConnection_);
    if (AbstractCallClient* client = state_.callClient())
        clientConnection_ = connect(client, &AbstractCallClient::stateChanged, this, &CallButton::refreshFace);
    refreshFace();
}

void CallButton::refreshFace()
{
    const bool active = showsActive();
    setFace(active ? QStringLiteral("phone.fill") : QStringLiteral("phone"),
            active ? DesignSystem::red() : DesignSystem::primaryText());
}

} // namespace kb
