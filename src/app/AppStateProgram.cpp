// Program selection and cuts of the application state.

#include "app/AppState.h"

#include "app/VideoRouter.h"

namespace kb {

void AppState::setProgramSourceID(const std::optional<QUuid>& id)
{
    const bool changed = id != programSourceID_;
    programSourceID_ = id;

    // Every assignment reaches the router (which shows the source's newest picture at
    // once) and, while recording, the session record.
    router_->setProgramSourceID(id);
    if (const auto managed = id ? source(*id) : nullptr) {
        const bool fade = settings_->transitionStyle() == AppSettings::TransitionStyle::dissolve;
        recorder_->logCut(managed->name(), fade ? QStringLiteral("fade") : QStringLiteral("cut"),
                          fade ? std::optional<double>(settings_->fadeDuration()) : std::nullopt, managed->id());
    }
    if (changed)
        emit programSourceIDChanged();
}

void AppState::cut(const QUuid& id)
{
    if (!source(id) || programSourceID_ == id)
        return;
    // The fade is begun before the selection moves; with nothing on program it is a cut.
    if (settings_->transitionStyle() == AppSettings::TransitionStyle::dissolve && programSourceID_)
        router_->beginTransition(*programSourceID_, id, settings_->fadeDuration());
    setProgramSourceID(id);
}

void AppState::cutToIndex(std::int64_t index)
{
    if (index < 0 || index >= std::int64_t(sources_.size()))
        return;
    cut(sources_[std::size_t(index)]->id());
}

} // namespace kb
