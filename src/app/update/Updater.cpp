/*
 * Holds the process's one updater and the factory that makes it, and keeps the automatic-check
 * flag in the user defaults when there is no feed. A factory set after controller() has made an
 * instance has no effect until that instance is replaced with null.
 */
#include "app/update/Updater.h"

#include "platform/UserDefaults.h"

namespace kb {

NoFeedUpdater::NoFeedUpdater(UserDefaults& defaults, QObject* parent)
    : Updater(parent)
    , defaults_(defaults)
{
}

bool NoFeedUpdater::automaticallyChecksForUpdates() const
{
    return defaults_.boolean(kAutomaticChecksKey).value_or(false);
}

void NoFeedUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    defaults_.setBoolean(kAutomaticChecksKey, enabled);
}

namespace AppUpdater {
namespace {

Factory& factory()
{
    static Factory stored;
    return stored;
}

std::unique_ptr<Updater>& instance()
{
    static std::unique_ptr<Updater> held;
    return held;
}

} // namespace

void setFactory(Factory made)
{
    factory() = std::move(made);
}

Updater& controller()
{
    auto& held = instance();
    if (!held) {
        if (factory())
            held = factory()();
        // Reached without a factory and also when the factory returned null, so there is an object
        // to dereference below.
        if (!held)
            held = std::make_unique<NoFeedUpdater>(UserDefaults::standard());
    }
    return *held;
}

void replaceForTesting(std::unique_ptr<Updater> updater)
{
    instance() = std::move(updater);
}

} // namespace AppUpdater

} // namespace kb
