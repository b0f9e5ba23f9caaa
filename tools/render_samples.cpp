// Renders one test-pattern picture and one placeholder picture to PNG files in the
// folder given as the only argument, and prints where they are.
#include "app/sources/NoSignalFrameRenderer.h"
#include "capture/video/FrameDrawing.h"
#include "capture/video/TestPatternSource.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {
bool save(kb::PixelBuffer& buffer, const QString& path)
{
    // Copy out of the buffer so the PNG writer owns its pixels.
    const QImage image = kb::FrameDrawing::imageOver(buffer).convertToFormat(QImage::Format_RGB32);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "Could not write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(path));
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Could not create the folder %s\n", qUtf8Printable(folder));
        return 1;
    }
    kb::FrameDrawing::registerStudioFont();

    // Test Source 1 at 25 fps, 12.5 seconds into its picture time.
    auto pattern = kb::PixelBuffer::create(1920, 1080);
    const bool patternOk = pattern && kb::TestPatternSource::drawPicture(*pattern, 1, 312, 25.0)
                           && save(*pattern, folder + QStringLiteral("/test-pattern.png"));

    auto placeholder = kb::NoSignalFrameRenderer::render(QStringLiteral("NO SIGNAL"), QStringLiteral("Camera 1"), 1280, 720);
    const bool placeholderOk = placeholder && save(*placeholder, folder + QStringLiteral("/no-signal.png"));

    auto failure = kb::NoSignalFrameRenderer::render(QStringLiteral("SOURCE ERROR"), QStringLiteral("DeckLink Mini Recorder 4K"), 1280, 720);
    const bool failureOk = failure && save(*failure, folder + QStringLiteral("/source-error.png"));

    return patternOk && placeholderOk && failureOk ? 0 : 1;
}
