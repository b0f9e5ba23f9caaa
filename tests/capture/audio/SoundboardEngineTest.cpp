// The soundboard's list: editing, storage in the settings, and decoding at the engine's
// rate (without an audio engine: the test reports the rate itself).

#include "capture/audio/SoundboardEngine.h"

#include "SoundFiles.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "recording/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

namespace kb {
namespace {

// Holds the shared decode queue until released (also when a test fails on the way).
// `reached` runs on the queue when the gate is reached.
class QueueGate {
public:
    explicit QueueGate(std::function<void()> reached = {})
    {
        // The job owns its share of the future's state and so does not depend on the gate object,
        // which may be gone before the job has finished. Decodes queued after it wait until the
        // release.
        SoundboardEngine::decodeQueue().async([reached = std::move(reached), future = released_.get_future().share()] {
            if (reached)
                reached();
            future.wait();
        });
    }
    ~QueueGate() { release(); }
    void release()
    {
        // Setting a promise twice throws, and the destructor calls this again after an explicit
        // release, so the second call must do nothing.
        if (!done_)
            released_.set_value();
        done_ = true;
    }

private:
    std::promise<void> released_;
    bool done_ = false;
};

// Waits until every decode queued so far has handed its result to the main thread and
// that result has been applied.
void settleDecodes()
{
    // Shared with the jobs and not kept on the stack: after a timeout they may still run once this
    // function has returned.
    auto applied = std::make_shared<std::atomic<bool>>(false);
    // Takes the same route as a decode, through the queue and then the main thread. Both keep
    // their order, so by the time the flag is set the results queued earlier have had their turn.
    SoundboardEngine::decodeQueue().async([applied] { runOnMainThread([applied] { *applied = true; }); });
    ASSERT_TRUE(test::waitUntil([&] { return applied->load(); }, std::chrono::seconds(60)));
}

class SoundboardEngineTest : public ::testing::Test {
protected:
    SoundboardEngineTest() : defaults(dir.filePath(QStringLiteral("settings.json"))) {}

    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value; the
    // path comes back even when writing failed. The defaults give one second of mono.
    QString tone(const QString& name, int channels = 1, std::int64_t frames = 48000, int rate = 48000)
    {
        const QString file = dir.filePath(name);
        EXPECT_TRUE(test::writeWav(file, rate, channels, frames, test::sine(1000, rate)));
        return file;
    }
    // The raw bytes as stored, so that tests can compare the exact text; a missing key reads as
    // empty.
    QByteArray stored() const { return defaults.data(QString::fromLatin1(SoundboardEngine::kPresetKey)).value_or(""); }

    // Must stay declared before `defaults`, whose constructor takes its path from this directory.
    QTemporaryDir dir;
    UserDefaults defaults;
};

TEST_F(SoundboardEngineTest, AnAddedSoundIsNamedAfterItsFileAndWaitsForTheEngineRate)
{
    SoundboardEngine board(&defaults);
    const QString file = dir.filePath(QStringLiteral("Big Applause.mp3"));
    ASSERT_TRUE(test::writeCompressed(file, "mp3", 48000, 2, 48000, test::sine(1000, 48000)));
    const QUuid id = board.addSound(file);
    ASSERT_EQ(board.sounds().size(), 1u);
    const SoundboardSound& sound = board.sounds()[0];
    EXPECT_EQ(sound.id, id);
    EXPECT_EQ(sound.name, QStringLiteral("Big Applause"));
    EXPECT_EQ(sound.filePath, file);
    EXPECT_EQ(sound.gainDB, 0.0);
    EXPECT_FALSE(sound.loop);
    // Without this wait the next check would also pass if a decode were merely still running.
    settleDecodes();
    EXPECT_FALSE(board.sounds()[0].available); // no rate yet: nothing decoded
    EXPECT_EQ(board.totalDecodedBytes(), 0);

    // Reporting the rate must also start decoding for sounds that were added before it was known.
    board.engineDidStart(48000);
    ASSERT_TRUE(test::waitUntil([&] { return board.sounds()[0].available; }, std::chrono::seconds(60)));
    EXPECT_NEAR(board.sounds()[0].durationSeconds, 1.0, 0.05);
    EXPECT_EQ(board.clip(id)->sampleRate(), 48000.0);
}

TEST_F(SoundboardEngineTest, EditsAreLimitedTrimmedAndStoredCompactly)
{
    SoundboardEngine board(&defaults);
    // These files do not exist, but no rate is ever reported here, so nothing tries to decode them
    // and only the list is tested.
    const QUuid a = board.addSound(QStringLiteral("/nowhere/a.wav"));
    const QUuid b = board.addSound(QStringLiteral("/nowhere/b.wav"));
    const QUuid c = board.addSound(QStringLiteral("/nowhere/c.wav"));

    // Gains are held to −24…12 dB: 20 becomes 12 and −30 becomes −24, while the lower limit itself
    // and 3.5 pass unchanged. The last row leaves the first sound at 3.5, which the reloaded list
    // is checked for further down.
    const struct {
        double in, stored;
    } gains[] = {{20, 12}, {-30, -24}, {-24, -24}, {3.5, 3.5}};
    for (const auto& g : gains) {
        board.setGain(a, g.in);
        EXPECT_EQ(board.sounds()[0].gainDB, g.stored) << g.in;
    }
    // A name of nothing but blanks must not leave the sound nameless.
    board.renameSound(b, QStringLiteral("   "));
    EXPECT_EQ(board.sounds()[1].name, QStringLiteral("b"));
    board.renameSound(b, QStringLiteral("  Intro  \n"));
    EXPECT_EQ(board.sounds()[1].name, QStringLiteral("Intro"));
    board.setLoop(c, true);
    // The target is a gap in the list as it stood before the move: 3 is the gap after the last
    // sound, so a, b, c becomes b, c, a.
    board.moveSounds({0}, 3);
    ASSERT_EQ(board.sounds().size(), 3u);
    EXPECT_EQ(board.sounds()[0].id, b);
    EXPECT_EQ(board.sounds()[2].id, a);

    // Pins the stored form: the id in upper case without braces, the keys in a fixed order and no
    // spaces. Only the first entry is spelled out, since the other ids are random as well.
    const QString idText = b.toString(QUuid::WithoutBraces).toUpper();
    const QByteArray first = QByteArrayLiteral(R"({"sounds":[{"id":")") + idText.toLatin1()
                             + QByteArrayLiteral(R"(","name":"Intro","filePath":"/nowhere/b.wav","gainDB":0,"loop":false},)");
    EXPECT_TRUE(stored().startsWith(first)) << stored().toStdString();

    // A second engine over the same settings reads the list back, every sound unavailable.
    SoundboardEngine again(&defaults);
    ASSERT_EQ(again.sounds().size(), 3u);
    EXPECT_EQ(again.sounds()[2].gainDB, 3.5);
    EXPECT_TRUE(again.sounds()[1].loop);
    EXPECT_FALSE(again.sounds()[1].available);

    board.applyPreset(std::nullopt);
    EXPECT_TRUE(board.sounds().empty());
    // Clearing stores an explicit empty list; the key itself stays.
    EXPECT_EQ(stored(), QByteArrayLiteral(R"({"sounds":[]})"));
}

TEST_F(SoundboardEngineTest, AStoredListThatCannotBeReadStartsEmptyAndIsLeftAlone)
{
    // The second entry lacks `loop`. One incomplete entry must reject the whole list, so the valid
    // first sound may not appear either. The other two values are cut-off JSON and an array where
    // an object is expected.
    const QByteArray second = QByteArrayLiteral(
        R"({"sounds":[{"id":"0B5A8C3E-1D2F-4A6B-9C8D-7E6F5A4B3C2D","name":"A","filePath":"/a.wav",)"
        R"("gainDB":0,"loop":false},)"
        R"({"id":"1B5A8C3E-1D2F-4A6B-9C8D-7E6F5A4B3C2D","name":"B","filePath":"/b.wav","gainDB":0}]})");
    for (const QByteArray& value : {second, QByteArrayLiteral("{\"sounds\":[{"), QByteArrayLiteral("[]")}) {
        defaults.setData(QString::fromLatin1(SoundboardEngine::kPresetKey), value);
        test::LogCapture log;
        SoundboardEngine board(&defaults);
        EXPECT_TRUE(board.sounds().empty()) << value.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("soundboardPreset kunne ikke afkodes (%1 bytes): ").arg(value.size())), 1)
            << value.toStdString();
        // The constructor must not write its empty list back, or the unreadable value would be
        // lost.
        EXPECT_EQ(stored(), value);
    }
}

TEST_F(SoundboardEngineTest, DecodedBytesCountEachSideAndFailuresNameTheSound)
{
    SoundboardEngine board(&defaults);
    board.engineDidStart(48000);
    const QUuid mono = board.addSound(tone(QStringLiteral("mono.wav")));
    ASSERT_TRUE(test::waitUntil([&] { return board.clip(mono) != nullptr; }, std::chrono::seconds(60)));
    // 48000 frames × 4 bytes × 2 sides, though mono keeps a single array.
    EXPECT_EQ(board.totalDecodedBytes(), 384000);
    const QUuid six = board.addSound(tone(QStringLiteral("six.wav"), 6, 4800));
    ASSERT_TRUE(test::waitUntil([&] { return board.clip(six) != nullptr; }, std::chrono::seconds(60)));
    EXPECT_FALSE(board.clip(six)->isMono());
    // Six channels are mixed down to two, so 4800 frames add 38400 bytes, for a total of 422400.
    EXPECT_EQ(board.totalDecodedBytes(), 384000 + 4 * 2 * 4800);

    test::LogCapture log;
    ASSERT_TRUE(test::writeWav(dir.filePath(QStringLiteral("Empty.wav")), 48000, 1, 0, test::sine(1000, 48000)));
    board.addSound(dir.filePath(QStringLiteral("Empty.wav")));
    ASSERT_TRUE(test::waitUntil([&] { return board.lastError().has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*board.lastError(), QStringLiteral("Empty: The file contains no audio."));
    EXPECT_EQ(log.count(QStringLiteral("Soundboard: 'Empty' kunne ikke dekodes: The file contains no audio.")), 1);
    // A sound that fails to decode stays in the list: mono, six and Empty make three.
    EXPECT_EQ(board.sounds().size(), 3u);

    // A missing file, a URL and a pipe: each fails under its name; the list keeps them.
    board.setLastError(std::nullopt);
    // No one writes to this pipe. A decode that waited on it would hold up the shared queue, and
    // with it the files that follow.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("Pipe.wav"))).constData(), 0600), 0);
    for (const QString& file : {dir.filePath(QStringLiteral("Pipe.wav")), QStringLiteral("http://example.com/Web.mp3"),
                                dir.filePath(QStringLiteral("Gone.wav"))}) {
        board.addSound(file);
        settleDecodes();
        ASSERT_TRUE(board.lastError()) << file.toStdString();
        // The error is not cleared between rounds, so the check for the newest sound's name is
        // what shows that this file failed and not the one before.
        EXPECT_TRUE(board.lastError()->startsWith(board.sounds().back().name + QStringLiteral(": ")))
            << board.lastError()->toStdString();
        EXPECT_FALSE(board.sounds().back().available);
    }
    EXPECT_EQ(board.sounds().size(), 6u);
}

TEST_F(SoundboardEngineTest, ADecodeThatFinishesAfterARateChangeIsDropped)
{
    SoundboardEngine board(&defaults);
    board.engineDidStart(44100);
    // Keeps the decode at 44.1 kHz from starting before the rate has changed.
    QueueGate first;
    const QUuid id = board.addSound(tone(QStringLiteral("sting.wav")));
    // Behind the decode at 44.1 kHz: a second gate, which first tells the main thread.
    auto staleApplied = std::make_shared<std::atomic<bool>>(false);
    QueueGate second([staleApplied] { runOnMainThread([staleApplied] { *staleApplied = true; }); });
    // The queue now holds the first gate, the decode at 44.1 kHz, the second gate and the decode
    // at 48 kHz, in that order.
    board.engineDidStart(48000);
    first.release();
    ASSERT_TRUE(test::waitUntil([&] { return staleApplied->load(); }, std::chrono::seconds(60)));
    // The outdated result has reached the main thread by now and the new decode is still behind
    // the second gate, so a clip here could only be the one at the wrong rate.
    EXPECT_FALSE(board.sounds()[0].available);
    EXPECT_EQ(board.clip(id), nullptr);
    second.release();
    ASSERT_TRUE(test::waitUntil([&] { return board.sounds()[0].available; }, std::chrono::seconds(60)));
    EXPECT_EQ(board.clip(id)->sampleRate(), 48000.0);

    // A restart at the same rate keeps the clip.
    const auto held = board.clip(id);
    board.engineDidStart(48000);
    EXPECT_EQ(board.clip(id), held);
}

TEST_F(SoundboardEngineTest, ADecodeOfARemovedSoundIsDroppedAndReplacedClipsAreLetGoLater)
{
    SoundboardEngine board(&defaults);
    board.engineDidStart(48000);
    const QUuid id = board.addSound(tone(QStringLiteral("a.wav")));
    ASSERT_TRUE(test::waitUntil([&] { return board.clip(id) != nullptr; }, std::chrono::seconds(60)));
    // A weak pointer watches the clip without prolonging its life.
    std::weak_ptr<const SoundboardClip> old = board.clip(id);
    // The new file is stereo where the old one was mono, so the last check on this clip can tell
    // which of them was decoded.
    board.locateSound(id, tone(QStringLiteral("b.wav"), 2));
    EXPECT_FALSE(board.sounds()[0].available);
    EXPECT_EQ(board.clip(id), nullptr);
    EXPECT_FALSE(old.expired()); // held for a second
    ASSERT_TRUE(test::waitUntil([&] { return old.expired(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(test::waitUntil([&] { return board.sounds()[0].available; }, std::chrono::seconds(60)));
    EXPECT_FALSE(board.clip(id)->isMono());

    {
        // The gate holds the decode back until the sound has been removed; leaving the block
        // releases it, and its result then finds no sound to belong to.
        QueueGate gate;
        const QUuid gone = board.addSound(tone(QStringLiteral("c.wav")));
        board.removeSound(gone);
    }
    settleDecodes();
    EXPECT_EQ(board.sounds().size(), 1u);
    // Only the stereo file still counts, 384000 bytes: neither the replaced clip nor the removed
    // sound may remain in the total.
    EXPECT_EQ(board.totalDecodedBytes(), 4 * 2 * 48000);
}

} // namespace
} // namespace kb
