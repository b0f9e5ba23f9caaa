// Runs the process's DeckLink manager the way the studio does (the driver found by the
// default library search) and prints what it sees, for the loading tests that need a
// process of their own:
//
//   decklink_probe [--devices N] [--capture-steps N]
//
// prints "STATUS: <status line>", one "DEVICE: <name>:<persistent id>" per card, and with
// --capture-steps, after capturing that many scripted events of the first card through
// the fake driver's step control, "PICTURES: <count>".

#include "capture/video/decklink/DLDeviceManager.h"
#include "capture/video/decklink/DeckLinkRuntime.h"
#include "FakeDeckLinkControl.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <dlfcn.h>

#include <cstdio>

namespace {

struct PictureCounter final : kb::DLDeviceDelegate {
    void deviceDidReceiveFrame(kb::DLDevice&, const kb::PixelBufferRef&, double) override { ++pictures; }
    void deviceSignalDidChange(kb::DLDevice&, bool) override {}
    void deviceFormatDidChange(kb::DLDevice&, int, int, double) override {}
    int pictures = 0;
};

int captureSteps(kb::DLDevice& card, int steps)
{
    void* driver = ::dlopen(kb::DeckLinkRuntime::kDefaultLibrary, RTLD_NOW | RTLD_NOLOAD);
    auto step = driver ? reinterpret_cast<KbFakeDeckLinkStep>(::dlsym(driver, kb::fakedecklink::kStep)) : nullptr;
    if (!step)
        return -1;
    PictureCounter counter;
    card.setDelegate(&counter);
    if (card.startCapture())
        return -1;
    step(card.persistentID(), steps);
    card.stopCapture();
    card.setDelegate(nullptr);
    return counter.pictures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const auto option = [&](const char* name) {
        const auto at = arguments.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : 0;
    };
    auto& manager = kb::DLDeviceManager::shared();
    manager.startDiscovery();
    QElapsedTimer waited;
    waited.start();
    while (int(manager.devices().size()) < option("--devices") && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    std::printf("STATUS: %s\n", qUtf8Printable(manager.statusDescription()));
    const auto devices = manager.devices();
    for (const auto& device : devices)
        std::printf("DEVICE: %s:%lld\n", qUtf8Printable(device->displayName()),
                    static_cast<long long>(device->persistentID()));
    if (const int steps = option("--capture-steps"); steps > 0 && !devices.empty())
        std::printf("PICTURES: %d\n", captureSteps(*devices.front(), steps));
    std::fflush(stdout);
    return 0;
}
