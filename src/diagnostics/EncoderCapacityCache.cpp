/*
 * One machine name in the store covers the values of all codecs: cachedFPS() checks it before it
 * reads a value, and cache() settles it before it writes one.
 */
#include "diagnostics/EncoderCapacityCache.h"

#include "platform/UserDefaults.h"

namespace kb::EncoderCapacityCache {

QString cacheKey(VideoCodecOption codec)
{
    return QStringLiteral("EncoderFPS1080.") + rawValue(codec);
}

std::optional<double> cachedFPS(const UserDefaults& store, VideoCodecOption codec, const QString& machine)
{
    if (store.string(QString::fromLatin1(kMachineKey)) != machine)
        return std::nullopt;
    const double fps = store.real(cacheKey(codec));
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values.
    if (!(fps > 0))
        return std::nullopt;
    return fps;
}

void cache(UserDefaults& store, double fps, VideoCodecOption codec, const QString& machine)
{
    if (store.string(QString::fromLatin1(kMachineKey)) != machine) {
        // The old values go before the new name is stored; the other way round, a reader on
        // another thread could take them for this machine's.
        for (const VideoCodecOption each : kAllVideoCodecOptions)
            store.remove(cacheKey(each));
        store.setString(QString::fromLatin1(kMachineKey), machine);
    }
    store.setReal(cacheKey(codec), fps);
}

} // namespace kb::EncoderCapacityCache
