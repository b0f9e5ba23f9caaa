/*
 * Decides on the main thread whether a codec needs a test, runs the test on the queue and brings
 * the outcome back. measureIfNeeded() tries the value of this run, then the cache, and only then
 * calls measure(), which skips both lookups and so always measures anew. The isMeasuring flag is
 * set before the work is queued and cleared in apply(), which keeps a second request out for the
 * whole of that time.
 */
#include "diagnostics/EncoderSpeedTester.h"

#include "diagnostics/EncoderCapacityCache.h"
#include "diagnostics/MachineIdentity.h"
#include "diagnostics/SpeedTestSwitch.h"
#include "log/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace kb {

EncoderSpeedTester::EncoderSpeedTester(UserDefaults& store, QObject* parent)
    : EncoderSpeedTester(store, Options{{}, SpeedTestSwitch::enabled(), std::nullopt}, parent)
{
}

EncoderSpeedTester::EncoderSpeedTester(UserDefaults& store, Options options, QObject* parent)
    : AbstractEncoderSpeedTester(parent)
    , store_(store)
    , options_(std::move(options))
    // Not niced: the measurement's streams and their encoders' threads inherit this
    // thread's niceness, which a thread cannot give back without privilege, and a
    // measurement below the recording's own priority would report a slower machine.
    , queue_(std::make_unique<SerialQueue>("enctest", SerialQueue::Priority::userInitiated))
{
}

EncoderSpeedTester::~EncoderSpeedTester()
{
    // The flag comes first: the streams see it and stop, so the queue's teardown does not have to
    // wait out the full test.
    cancel_->store(true);
    queue_.reset();
}

bool EncoderSpeedTester::isMeasured(VideoCodecOption codec)
{
    return codec == VideoCodecOption::hevc || codec == VideoCodecOption::h264;
}

const QString& EncoderSpeedTester::machine()
{
    // Looked up at first use and then kept. There is no lock, so this must stay on the main
    // thread.
    if (!options_.machine)
        options_.machine = MachineIdentity::machineModel();
    return *options_.machine;
}

void EncoderSpeedTester::measureIfNeeded(VideoCodecOption codec)
{
    if (!isMeasured(codec) || isMeasuring() || measuredFPS1080(codec))
        return;
    if (const auto cached = EncoderCapacityCache::cachedFPS(store_, codec, machine())) {
        setMeasuredFPS1080(codec, *cached);
        return;
    }
    measure(codec);
}

void EncoderSpeedTester::measure(VideoCodecOption codec)
{
    if (!isMeasured(codec) || isMeasuring())
        return;
    if (!options_.enabled) {
        qCInfo(Log::app, "Encoder-kapacitetstest er slået fra (%s=off)", SpeedTestSwitch::kVariable);
        return;
    }
    setIsMeasuring(true);
    setLastError(std::nullopt);
    // The options are copied and the flag is shared, so the measurement itself reads no member of
    // the tester from the queue's thread.
    queue_->async([this, codec, measurement = options_.measurement, cancel = cancel_] {
        auto outcome = EncoderSpeedMeasurement::run(codec, measurement, cancel.get());
        // A cancelled run posts nothing, since the tester is then being destroyed.
        if (cancel->load())
            return;
        runOnThreadOf(this, [this, codec, outcome = std::move(outcome)] { apply(codec, outcome); });
    });
}

void EncoderSpeedTester::apply(VideoCodecOption codec, const EncoderSpeedMeasurement::Outcome& outcome)
{
    const QByteArray name = rawValue(codec).toUtf8();
    if (outcome.fps) {
        setMeasuredFPS1080(codec, *outcome.fps);
        EncoderCapacityCache::cache(store_, *outcome.fps, codec, machine());
        setIsMeasuring(false);
        // The cast drops the fraction in the log only: 412.9 is logged as 412 but cached as 412.9.
        qCInfo(Log::app, "Encoder-kapacitet målt (%s): %ld fps samlet ved 1080p", name.constData(),
               long(*outcome.fps));
        return;
    }
    const QString reason = outcome.error ? outcome.error->description() : QStringLiteral("Unknown error");
    setIsMeasuring(false);
    setLastError(QString::fromLatin1(kFailurePrefix) + reason);
    qCWarning(Log::app, "Encoder-kapacitetstest fejlede (%s): %s", name.constData(), qUtf8Printable(reason));
}

} // namespace kb
