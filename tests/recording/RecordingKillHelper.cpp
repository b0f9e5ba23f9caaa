// Records until it is killed, for the test that a killed process leaves usable files:
// one source movie (H.264), the program movie (ProRes Proxy with sound) and one WAV track,
// fed in real time. Like a real recording, pictures start a second before the zero, so
// the writers are set up when it comes. Prints "recording" once the first picture and
// block are handed over, then "written <source> <program>" as pictures are written.
//
// Usage: recording_kill_helper <folder>

#include "platform/HostClock.h"
#include "platform/PixelOps.h"
#include "recording/AudioFileWriter.h"
#include "recording/ISOVideoWriter.h"
#include "recording/ProgramWriter.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kb;

namespace {

constexpr double kFps = 25.0;
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;

VideoEncodingSettings encoding(VideoCodecOption codec)
{
    VideoEncodingSettings settings;
    settings.codec = codec;
    settings.quality.frameRate = RecordingQuality::FrameRateOption::fps25;
    return settings;
}

// Grey with a white square sliding along, so every picture differs.
PixelBufferRef picture(std::int64_t index)
{
    WritablePixelBuffer buffer = PixelBuffer::create(640, 360);
    buffer->fill(0xFF404040);
    PixelOps::fillRect(*buffer, {int((index + 1000) * 8 % 600), 150, 40, 40}, 0xFFFFFFFF);
    return buffer;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: recording_kill_helper <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    constexpr double kPreRollSeconds = 1.0;
    const double zero = HostClock::now() + kPreRollSeconds;
    const auto date = std::chrono::system_clock::now();

    ISOVideoWriter iso(QStringLiteral("Cam"), folder + QStringLiteral("/Cam1_Cam.mov"), encoding(VideoCodecOption::h264),
                       zero, date, kFps);
    ProgramWriter program(folder + QStringLiteral("/Program.mov"), encoding(VideoCodecOption::proResProxy), zero, date,
                          kRate, kFps, MovieSize{640, 360});
    Error error;
    auto wav = AudioFileWriter::create(0, QStringLiteral("Voice"), folder + QStringLiteral("/Audio_1_Voice.wav"), kRate, 2, &error);
    if (!wav) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description()));
        return 1;
    }

    std::vector<float> left(kBlock), right(kBlock);
    const float* planes[2] = {left.data(), right.data()};
    std::int64_t frame = -static_cast<std::int64_t>(kPreRollSeconds * kFps);
    std::int64_t samples = 0;
    bool announced = false;
    for (;;) {
        const double now = HostClock::now() - zero;
        while (now >= 0 && samples + kBlock <= now * kRate) {
            std::vector<float> interleaved(kBlock * 2);
            for (int i = 0; i < kBlock; ++i) {
                left[std::size_t(i)] = 0.25f * float(std::sin(2 * M_PI * 440 * double(samples + i) / kRate));
                right[std::size_t(i)] = -left[std::size_t(i)];
                interleaved[std::size_t(i) * 2] = left[std::size_t(i)];
                interleaved[std::size_t(i) * 2 + 1] = right[std::size_t(i)];
            }
            wav->write(planes, 2, kBlock, double(samples) / kRate);
            program.appendAudio(std::move(interleaved), kBlock, zero + double(samples) / kRate);
            samples += kBlock;
        }
        while (frame <= now * kFps) {
            const VideoFrame picturedFrame{picture(frame), zero + double(frame) / kFps};
            iso.append(picturedFrame);
            program.appendVideo(picturedFrame);
            ++frame;
        }
        if (!announced && frame > 0 && samples > 0) { // first picture and block past the zero
            std::printf("recording\n");
            std::fflush(stdout);
            announced = true;
        }
        // Progress in written pictures, so the test can kill at a point of the recording
        // rather than of the wall clock (a loaded machine writes late).
        if (announced && frame % int(kFps / 5) == 0) {
            std::printf("written %d %d\n", iso.appendedFrames(), program.appendedFrames());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
