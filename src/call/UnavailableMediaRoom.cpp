/*
 * Each completion runs exactly once, on the calling thread, before the call returns, so a caller
 * must have its own state ready beforehand. Joining, publishing and sending data report the same
 * error, while leaving and unpublishing report success, which lets a teardown run to its end.
 * Track creation still returns real objects, and the refusal comes at publish().
 */
#include "call/UnavailableMediaRoom.h"

#include "platform/HostClock.h"

namespace kb {
namespace {

// Tracks that go nowhere: publishing them is refused before a picture could be taken.
class UnavailableVideoTrack final : public LocalVideoTrack {
public:
    explicit UnavailableVideoTrack(QString name)
        : name_(std::move(name))
    {
    }
    QString name() const override { return name_; }
    // Null is the interface's answer for a track that is not buffer-fed, so callers have to test
    // it.
    VideoBufferCapturer* capturer() override { return nullptr; }

private:
    QString name_;
};

class UnavailableAudioTrack final : public LocalAudioTrack {
public:
    explicit UnavailableAudioTrack(QString name)
        : name_(std::move(name))
    {
    }
    QString name() const override { return name_; }

private:
    QString name_;
};

} // namespace

Error UnavailableMediaRoom::unavailableError()
{
    // The text has to stay within ASCII: fromLatin1 would turn each byte of a UTF-8 sequence into
    // a character of its own.
    return Error{QStringLiteral("MediaRoom"), 1, QString::fromLatin1(kUnavailableText)};
}

// Completions run inside the call: the caller's continuations hop to the main thread.
void UnavailableMediaRoom::connect(const QString&, const QString&, std::function<void(std::optional<Error>)> done)
{
    done(unavailableError());
}

void UnavailableMediaRoom::disconnect(std::function<void()> done)
{
    done();
}

std::shared_ptr<LocalVideoTrack> UnavailableMediaRoom::createBufferVideoTrack(const BufferVideoTrackOptions& options)
{
    // Only the name is kept; capture size and rate have no use without a capturer.
    return std::make_shared<UnavailableVideoTrack>(options.name);
}

std::shared_ptr<LocalAudioTrack> UnavailableMediaRoom::createAudioTrack(const LocalAudioTrackOptions& options)
{
    return std::make_shared<UnavailableAudioTrack>(options.name);
}

std::int64_t UnavailableMediaRoom::currentTimestampNanoseconds() const
{
    return std::int64_t(HostClock::now() * 1e9);
}

void UnavailableMediaRoom::publish(std::shared_ptr<LocalTrack>, std::function<void(PublishOutcome)> done)
{
    // A null publication together with an error keeps the rule of PublishOutcome that exactly one
    // of them is set.
    done(PublishOutcome{nullptr, unavailableError()});
}

void UnavailableMediaRoom::unpublish(std::shared_ptr<LocalTrackPublication>, bool,
                                     std::function<void(std::optional<Error>)> done)
{
    // publish() never hands out a publication, so there is nothing to withdraw and nothing that
    // could fail.
    done(std::nullopt);
}

void UnavailableMediaRoom::sendData(const QByteArray&, bool, const QStringList&, const QString&,
                                    std::function<void(std::optional<Error>)> done)
{
    done(unavailableError());
}

} // namespace kb
