// Program selection and cuts of the application state.

#include "app/state/AppState.h"

#include "app/sources/VideoRouter.h"

#include <utility>

namespace kb {

void AppState::setProgramSourceID(const std::optional<QUuid>& id)
{
    assignProgram(id, settings_->transitionStyle());
}

void AppState::assignProgram(const std::optional<QUuid>& id, AppSettings::TransitionStyle style)
{
    const bool changed = id != programSourceID_;
    programSourceID_ = id;

    // Every assignment reaches the router (which shows the source's newest picture at
    // once) and, while recording, the session record.
    router_->setProgramSourceID(id);
    if (const auto managed = id ? source(*id) : nullptr) {
        const bool fade = style == AppSettings::TransitionStyle::dissolve;
        recorder_->logCut(managed->name(), fade ? QStringLiteral("fade") : QStringLiteral("cut"),
                          fade ? std::optional<double>(settings_->fadeDuration()) : std::nullopt, managed->id());
    }
    if (changed)
        notifyProgramChange();
}

void AppState::notifyProgramChange()
{
    if (programNotificationHolds_ > 0) {
        programChangeHeld_ = true;
        return;
    }
    emit programSourceIDChanged();
}

void AppState::cut(const QUuid& id, std::optional<AppSettings::TransitionStyle> style)
{
    if (!source(id) || programSourceID_ == id)
        return;
    const AppSettings::TransitionStyle transition = style.value_or(settings_->transitionStyle());
    // The fade is begun before the selection moves; with nothing on program it is a cut.
    if (transition == AppSettings::TransitionStyle::dissolve && programSourceID_)
        router_->beginTransition(*programSourceID_, id, settings_->fadeDuration());
    assignProgram(id, transition);
}

void AppState::cutToIndex(std::int64_t index, std::optional<AppSettings::TransitionStyle> style)
{
    if (index < 0 || index >= std::int64_t(sources_.size()))
        return;
    cut(sources_[std::size_t(index)]->id(), style);
}

AppState::ProgramNotificationHold::ProgramNotificationHold(AppState& state)
    : state_(state)
{
    ++state_.programNotificationHolds_;
}

AppState::ProgramNotificationHold::~ProgramNotificationHold()
{
    if (--state_.programNotificationHolds_ == 0 && std::exchange(state_.programChangeHeld_, false))
        emit state_.programSourceIDChanged();
}

} // namespace kb
