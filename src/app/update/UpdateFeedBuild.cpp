/*
 * Reads the environment variable and the build's macro and leaves choice and checks to the other
 * configuredURL(); an unset variable stays distinct from an empty one.
 */
#include "app/update/UpdateFeed.h"

#include <QtGlobal>

#ifndef KB_UPDATE_FEED_URL
#define KB_UPDATE_FEED_URL ""
#endif

namespace kb::UpdateFeed {

QUrl configuredURL()
{
    constexpr const char* kVariable = "KESTRELBLOOM_UPDATE_FEED_URL";
    std::optional<QString> environment;
    if (qEnvironmentVariableIsSet(kVariable))
        environment = qEnvironmentVariable(kVariable);
    return configuredURL(environment, QStringLiteral(KB_UPDATE_FEED_URL));
}

} // namespace kb::UpdateFeed
