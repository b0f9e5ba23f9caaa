// The colour conversion of one 1080p BGRA picture into each encoder format, on one core,
// next to a plain memcpy of the same picture; prints ns per pixel, ms per picture and the
// ratio to memcpy at the end (target: at most 1.5 ms per 1080p picture).
//
// For comparison it also runs libswscale as the writers used it before (bilinear, BT.709
// set with sws_setColorspaceDetails) and in its fastest set-up that keeps the BT.709
// colours (SWS_FULL_CHR_H_INP, which reads chroma at full width and so takes the SIMD
// input path: without it the halved-chroma input runs in plain C), and our portable path
// that CPUs without AVX2 run. Pictures cycle through more memory than the caches hold,
// as fresh camera pictures do. Pin it to one core (taskset) for steady figures.
#include "BenchSupport.h"
#include "recording/PictureConverter.h"
#include "recording/YuvConversion.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kb;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 8; // 66 MB of pictures: more than the last-level cache

const std::vector<PixelBufferRef>& pictures(int width, int height)
{
    static std::map<int, std::vector<PixelBufferRef>> bySize;
    auto& list = bySize[width];
    if (list.empty())
        list = bench::cameraLikePictures(width, height, kPictures, 50.0);
    return list;
}

void BM_Memcpy(benchmark::State& state)
{
    const auto& all = pictures(kWidth, kHeight);
    auto target = PixelBuffer::create(kWidth, kHeight);
    std::size_t i = 0;
    for (auto _ : state) {
        const PixelBuffer& from = *all[i++ % all.size()];
        std::memcpy(target->data(), from.data(), from.byteCount());
        benchmark::ClobberMemory();
    }
}

// The writers' own conversion: a PictureConverter for a movie of the picture's size.
void BM_Converter(benchmark::State& state, AVPixelFormat format, int pictureWidth, int pictureHeight)
{
    const auto& all = pictures(pictureWidth, pictureHeight);
    PictureConverter converter(format, kWidth, kHeight, kWidth, kHeight);
    converter.prepare(2);
    std::size_t i = 0;
    for (auto _ : state) {
        auto frame = converter.convert(*all[i++ % all.size()]);
        benchmark::DoNotOptimize(frame.get());
    }
}

// The conversion alone, on the portable path.
void BM_Portable(benchmark::State& state, AVPixelFormat format)
{
    const auto& all = pictures(kWidth, kHeight);
    ffmpeg::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame.get(), 0);
    std::size_t i = 0;
    for (auto _ : state) {
        const PixelBuffer& p = *all[i++ % all.size()];
        const auto stride = static_cast<std::ptrdiff_t>(p.bytesPerRow());
        if (format == AV_PIX_FMT_YUV420P) {
            YuvConversion::toYuv420p(p.data(), stride, kWidth, kHeight,
                                     {frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
                                      frame->linesize[1], frame->linesize[2]},
                                     YuvConversion::Kernel::portable);
        } else {
            YuvConversion::toYuv422p10(p.data(), stride, kWidth, kHeight,
                                       {reinterpret_cast<std::uint16_t*>(frame->data[0]),
                                        reinterpret_cast<std::uint16_t*>(frame->data[1]),
                                        reinterpret_cast<std::uint16_t*>(frame->data[2]), frame->linesize[0],
                                        frame->linesize[1], frame->linesize[2]},
                                       YuvConversion::Kernel::portable);
        }
        benchmark::ClobberMemory();
    }
}

void BM_Swscale(benchmark::State& state, AVPixelFormat format, int flags)
{
    const auto& all = pictures(kWidth, kHeight);
    ffmpeg::SwsContextPtr context(
        sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, format, flags, nullptr, nullptr, nullptr));
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    ffmpeg::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame.get(), 0);
    std::size_t i = 0;
    for (auto _ : state) {
        const PixelBuffer& p = *all[i++ % all.size()];
        const std::uint8_t* source[4] = {p.data(), nullptr, nullptr, nullptr};
        const int sourceStride[4] = {static_cast<int>(p.bytesPerRow()), 0, 0, 0};
        sws_scale(context.get(), source, sourceStride, 0, kHeight, frame->data, frame->linesize);
        benchmark::ClobberMemory();
    }
}

void registerAll()
{
    const auto single = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    single(benchmark::RegisterBenchmark("memcpy/1080p", BM_Memcpy));
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10LE}) {
        const std::string f = av_get_pix_fmt_name(format);
        single(benchmark::RegisterBenchmark(("convert/" + f + "/1080p").c_str(), BM_Converter, format, kWidth, kHeight));
        single(benchmark::RegisterBenchmark(("convert/" + f + "/720p_fitted_into_1080p").c_str(), BM_Converter, format,
                                            1280, 720));
        single(benchmark::RegisterBenchmark(("portable/" + f + "/1080p").c_str(), BM_Portable, format));
        single(benchmark::RegisterBenchmark(("swscale_as_before/" + f + "/1080p").c_str(), BM_Swscale, format,
                                            SWS_BILINEAR));
        single(benchmark::RegisterBenchmark(("swscale_full_chroma_input/" + f + "/1080p").c_str(), BM_Swscale, format,
                                            SWS_BILINEAR | SWS_FULL_CHR_H_INP));
    }
}

// Keeps each benchmark's CPU time per picture for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double seconds = run.GetAdjustedCPUTime() / 1e3; // the unit is milliseconds
                order_.push_back(run.run_name.function_name);
                seconds_[run.run_name.function_name] = seconds;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        const auto memcpy = seconds_.find("memcpy/1080p");
        if (memcpy == seconds_.end())
            return;
        std::printf("\nOne 1080p picture on one core (%s):\n",
                    YuvConversion::isVectorised() ? "AVX2 path" : "no AVX2: portable path");
        std::printf("  %-46s %8s %12s %10s\n", "", "ms", "ns/pixel", "x memcpy");
        for (const auto& name : order_) {
            const double s = seconds_.at(name);
            const bool target = name.rfind("convert/", 0) == 0 && name.find("/1080p") != std::string::npos;
            const char* verdict = !target ? "" : s <= 1.5e-3 ? "  (target <= 1.5 ms: met)" : "  (target <= 1.5 ms: NOT met)";
            std::printf("  %-46s %8.3f %12.3f %10.2f%s\n", name.c_str(), s * 1e3, s * 1e9 / (kWidth * kHeight),
                        s / memcpy->second, verdict);
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the test pattern's text
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
