/*
 * Checks the audio path from a capture callback to a WAV file in two layers. The first test drives
 * a queue alone through a recording handler; the others put a real recording and a real file
 * writer behind it and read the file back. Buffers and tasks share one queue thread, so writers
 * are added, the tone armed and the audio closed by tasks placed in order among the buffers. An
 * empty sync serves as a barrier: once it returns, what was queued before it has run and its
 * effects can be checked.
 */
#include "recording/ActiveRecording.h"
#include "recording/RecordingAudioQueue.h"

#include "RecordingTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kb {
namespace {

// A buffer of `channels` channels whose every sample is `level`.
struct TestBuffer {
    // The buffer points into the vectors built here, so it is valid just as long as this object
    // lives and its vectors keep their storage.
    TestBuffer(int channels, int frames, float level, double hostSeconds)
        : data(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), level))
    {
        // The pointers are taken after the channel vectors have their final size; resizing one
        // later would leave its pointer stale.
        for (auto& c : data)
            pointers.push_back(c.data());
        buffer = AudioInputBuffer{pointers.data(), channels, frames, 48000, hostSeconds};
    }
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
    AudioInputBuffer buffer;
};

TEST(RecordingAudioQueueTest, BuffersAndTasksRunInQueueOrderAndAFullPoolDrops)
{
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = false;
    std::vector<std::string> order;
    // Two blocks are planned for two channels of 1024 frames. The handler reads channel 1, so a
    // buffer given to this queue needs at least two channels.
    RecordingAudioQueue queue("recording.audio", 2, 2, 1024, [&](RecordingAudioQueue::Block& block) {
        std::unique_lock lock(mutex);
        // Until the gate opens, the first block stays in the handler and cannot return to the
        // pool. That makes the full pool certain instead of a matter of timing.
        opened.wait(lock, [&] { return gateOpen; });
        order.push_back("block " + std::to_string(static_cast<int>(block.channels[1][0])) + " "
                        + std::to_string(block.frames) + " " + std::to_string(block.offsetSeconds));
    });
    EXPECT_EQ(queue.blockCount(), 2);

    TestBuffer one(2, 1024, 1.0f, 10.0);
    TestBuffer two(2, 512, 2.0f, 11.0);
    TestBuffer three(3, 1024, 3.0f, 12.0); // wider than planned: the block grows
    ASSERT_TRUE(queue.enqueue(one.buffer, 0.5, nullptr));
    // A task takes no block: the second buffer still finds one after it. It runs between the two
    // buffers because it was queued between them.
    queue.async([&] {
        std::lock_guard lock(mutex);
        order.push_back("task");
    });
    ASSERT_TRUE(queue.enqueue(two.buffer, 1.5, nullptr));
    // Both blocks are taken (the first waits in the handler): the next buffer is dropped.
    EXPECT_FALSE(queue.enqueue(three.buffer, 2.5, nullptr));
    EXPECT_EQ(queue.droppedBlocks(), 1);
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
    }
    opened.notify_all();
    // After this barrier both blocks are free again, so the buffer refused before is accepted.
    queue.sync([] {});
    ASSERT_TRUE(queue.enqueue(three.buffer, 2.5, nullptr));
    queue.sync([] {});
    std::lock_guard lock(mutex);
    // The frame count is that of the buffer, 512 for the second, not the block's capacity.
    // std::to_string prints a double with six decimals, hence 0.500000.
    EXPECT_EQ(order, (std::vector<std::string>{"block 1 1024 0.500000", "task", "block 2 512 1.500000",
                                               "block 3 1024 2.500000"}));
}

TEST(RecordingAudioQueueTest, ABufferAfterTheDrainNeverReachesAClosedFile)
{
    QTemporaryDir dir;
    ActiveRecording::Setup setup;
    setup.folder = dir.path().toStdString();
    setup.startHostSeconds = 100;
    setup.audioChannels = 1;
    auto recording = std::make_shared<ActiveRecording>(std::move(setup), nullptr);
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    std::shared_ptr<AudioFileWriter> writer = AudioFileWriter::create(0, QStringLiteral("Mic"), path, 48000, 1);
    ASSERT_TRUE(writer);
    // The writer is added on the queue's thread, ahead of the first buffer, so that buffer already
    // finds its file.
    recording->audioQueue().async([&] { recording->addAudioWriter(writer); });

    TestBuffer before(1, 1024, 0.5f, 100.0);
    ASSERT_TRUE(recording->audioQueue().enqueue(before.buffer, 0.0, nullptr));
    // The stop's drain: from here on the files belong to finalisation.
    recording->audioQueue().async([&] { recording->closeAudio(); });
    TestBuffer late(1, 1024, 0.9f, 100.0 + 1024 / 48000.0);
    // The queue still accepts this buffer, as a block is free; it is the closed recording that has
    // to ignore it when its turn comes.
    ASSERT_TRUE(recording->audioQueue().enqueue(late.buffer, 1024 / 48000.0, nullptr));
    recording->audioQueue().sync([] {});
    writer->close();

    const auto wav = test::readWav(path.toStdString());
    ASSERT_TRUE(wav);
    // Exactly the first buffer's 1024 samples: the late one at 0.9 added nothing.
    ASSERT_EQ(wav->samples[0].size(), 1024u);
    EXPECT_NEAR(wav->samples[0][0], 0.5f, 1e-4f);
}

TEST(RecordingAudioQueueTest, BuffersLostToAFullQueueBecomeSilenceSoLaterSoundKeepsItsTime)
{
    QTemporaryDir dir;
    ActiveRecording::Setup setup;
    setup.folder = dir.path().toStdString();
    setup.startHostSeconds = 100;
    setup.audioChannels = 1;
    ActiveRecording recording(std::move(setup), nullptr);
    const QString path = dir.filePath(QStringLiteral("d.wav"));
    std::shared_ptr<AudioFileWriter> writer = AudioFileWriter::create(0, QStringLiteral("Mic"), path, 48000, 1);
    ASSERT_TRUE(writer);
    recording.audioQueue().sync([&] { recording.addAudioWriter(writer); });

    // The disk stalls: the queue's thread waits while the tap goes on.
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = false;
    recording.audioQueue().async([&] {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return gateOpen; });
    });
    const int blocks = recording.audioQueue().blockCount();
    int n = 0;
    // The count goes up for refused buffers too, so each lost one leaves a gap of 1024 samples in
    // the stamps, as a tap that never pauses would.
    const auto handOver = [&](float level) {
        TestBuffer b(1, 1024, level, 100.0 + n * 1024 / 48000.0);
        const bool queued = recording.audioQueue().enqueue(b.buffer, n * 1024 / 48000.0, nullptr);
        ++n;
        return queued;
    };
    // The stalled task holds no block, so the whole pool can be filled before the first refusal.
    for (int i = 0; i < blocks; ++i)
        ASSERT_TRUE(handOver(0.5f));
    EXPECT_FALSE(handOver(0.5f));
    EXPECT_FALSE(handOver(0.5f));
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
    }
    opened.notify_all();
    // The stall is over and the blocks are back in the pool, so the next buffer cannot be refused
    // for want of one.
    recording.audioQueue().sync([] {});
    ASSERT_TRUE(handOver(0.8f));
    recording.audioQueue().sync([] {});
    writer->close();

    const auto wav = test::readWav(path.toStdString());
    ASSERT_TRUE(wav);
    const auto& s = wav->samples[0];
    // The file covers the refused buffers as well: the filled pool, two lost buffers and the last
    // one make blocks + 3 buffers of 1024 samples.
    ASSERT_EQ(s.size(), static_cast<std::size_t>(n) * 1024);
    EXPECT_NEAR(s[static_cast<std::size_t>(blocks) * 1024 - 1], 0.5f, 1e-4f);
    EXPECT_EQ(s[static_cast<std::size_t>(blocks) * 1024], 0.0f); // the lost buffers, as silence
    EXPECT_EQ(s[static_cast<std::size_t>(blocks + 2) * 1024 - 1], 0.0f);
    EXPECT_NEAR(s[static_cast<std::size_t>(blocks + 2) * 1024], 0.8f, 1e-4f); // the next one at its own time
    EXPECT_EQ(recording.audioQueue().droppedBlocks(), 2);
}

TEST(RecordingAudioQueueTest, ToneStartsAtTheNearestSampleAndContinuesAcrossBuffers)
{
    QTemporaryDir dir;
    ActiveRecording::Setup setup;
    setup.folder = dir.path().toStdString();
    setup.startHostSeconds = 100;
    setup.audioChannels = 1;
    ActiveRecording recording(std::move(setup), nullptr);
    const QString path = dir.filePath(QStringLiteral("t.wav"));
    std::shared_ptr<AudioFileWriter> writer = AudioFileWriter::create(0, QStringLiteral("Mic"), path, 48000, 1);
    ASSERT_TRUE(writer);
    recording.audioQueue().async([&] { recording.addAudioWriter(writer); });
    // A target 100.25 samples into the first buffer starts at sample 100; a sample at 0.9
    // plus the tone's peak stays at 1.0.
    recording.audioQueue().async([&] { recording.armTone(100.0 + 100.25 / 48000.0, 1920); });
    // The tone fills samples 100 to 2019, so it begins in the first buffer and ends in the second.
    // The third holds plain 0.9 again.
    for (int i = 0; i < 3; ++i) {
        TestBuffer b(1, 1024, 0.9f, 100.0 + i * 1024 / 48000.0);
        ASSERT_TRUE(recording.audioQueue().enqueue(b.buffer, i * 1024 / 48000.0, nullptr));
    }
    recording.audioQueue().sync([] {});
    writer->close();
    const auto wav = test::readWav(path.toStdString());
    ASSERT_TRUE(wav);
    const auto& s = wav->samples[0];
    ASSERT_EQ(s.size(), 3072u);
    EXPECT_NEAR(s[99], 0.9f, 1e-4f);
    EXPECT_NEAR(s[100], 0.9f, 1e-4f); // sin(0)
    EXPECT_GT(s[101], 0.9f);
    float peak = 0;
    for (float v : s)
        peak = std::max(peak, v);
    EXPECT_LE(peak, 1.0f);
    // The clamp must really have been reached, otherwise the upper bound above would prove
    // nothing.
    EXPECT_GE(peak, 0.9999f);
    // At 48000 Hz, 1920 samples are 1/25 s. Sample 2020 is the first one after the tone and is
    // back at the plain level.
    EXPECT_NEAR(s[100 + 1920], 0.9f, 1e-4f);  // one frame long, across the buffer boundary
    EXPECT_LT(s[100 + 1919], 0.9f - 1e-3f);   // still sounding (negative half) on its last sample
}

} // namespace
} // namespace kb
