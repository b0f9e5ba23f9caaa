/*
 * Passes each sink call through one helper, guarded(), which runs it inside
 * KLCatchPlatformException and hands back either the sink's own answer or the exception's name and
 * reason. Nothing is kept between calls, so order and retries stay with the caller.
 */
#include "recording/WriterSafety.h"

#include "log/PlatformException.h"

namespace kb::WriterSafety {
namespace {

AppendResult guarded(const std::function<bool()>& append)
{
    AppendResult result;
    // False with no exception means the sink itself declined, so callers need both fields to tell
    // the cases apart.
    if (auto exception = KLCatchPlatformException([&] { result.appended = append(); })) {
        result.appended = false;
        result.exception = AppendException{exception->name, exception->reason.value_or("unknown reason")};
    }
    return result;
}

} // namespace

QString AppendException::text() const
{
    return QString::fromStdString(name) + QStringLiteral(": ") + QString::fromStdString(reason);
}

AppendResult append(MovieSink& sink, const MoviePicture& picture, std::int64_t slot)
{
    return guarded([&] { return sink.appendVideo(picture, slot); });
}

std::optional<AppendException> prime(MovieSink& sink, const MoviePicture& picture, std::int64_t slot)
{
    // The constant true only satisfies guarded()'s signature and is dropped here.
    return guarded([&] {
               sink.prime(picture, slot);
               return true;
           })
        .exception;
}

AppendResult append(MovieSink& sink, std::span<const float> interleavedStereo, int frames, std::int64_t samplePosition)
{
    return guarded([&] { return sink.appendAudio(interleavedStereo, frames, samplePosition); });
}

} // namespace kb::WriterSafety
