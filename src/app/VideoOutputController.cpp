#include "app/VideoOutputController.h"

#include "app/AppState.h"

namespace kb {

VideoOutputController::VideoOutputController(QObject* parent)
    : QObject(parent)
{
}

void VideoOutputController::configure(AppState& state)
{
    appState_ = &state;
}

AppState* VideoOutputController::appState() const
{
    return qobject_cast<AppState*>(appState_.data());
}

void VideoOutputController::reconcileNDI()
{
    // No NDI output in this build.
}

void VideoOutputController::reconcileDeckLink()
{
    // No DeckLink output in this build.
}

} // namespace kb
