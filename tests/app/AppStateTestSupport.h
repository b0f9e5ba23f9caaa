#pragma once

// A real application state over a settings store, cameras, DeckLink cards and NDI names
// of the test's own, with test doubles for the components above the application core and
// (unless asked for real movies) a movie backend that writes nothing.

#include "app/seams/AbstractCallClient.h"
#include "app/seams/AbstractControlServer.h"
#include "app/seams/AbstractDiskSpeedTester.h"
#include "app/seams/AbstractEncoderSpeedTester.h"
#include "app/state/AppState.h"
#include "capture/video/FakeCaptureDevice.h"
#include "capture/video/decklink/DLDeviceManager.h"
#include "capture/video/ndi/NDIFinder.h"
#include "platform/UserDefaults.h"
#include "recording/MovieWriterBackend.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kb::test {

class FakeDiskSpeedTester final : public AbstractDiskSpeedTester {
public:
    void measureIfNeeded(const QString& folder) override { askedFor.push_back(folder); }
    void measure(const QString& folder) override { askedFor.push_back(folder); }
    void setMeasured(std::optional<double> bytesPerSecond) { setMeasuredBytesPerSecond(bytesPerSecond); }
    void setMeasuring(bool measuring) { setIsMeasuring(measuring); }
    void setError(std::optional<QString> error) { setLastError(std::move(error)); }
    QStringList askedFor;
};

class FakeEncoderSpeedTester final : public AbstractEncoderSpeedTester {
public:
    void measureIfNeeded(VideoCodecOption codec) override { askedFor.push_back(codec); }
    void measure(VideoCodecOption codec) override { askedFor.push_back(codec); }
    void setMeasured(VideoCodecOption codec, double fps) { setMeasuredFPS1080(codec, fps); }
    void setMeasuring(bool measuring) { setIsMeasuring(measuring); }
    std::vector<VideoCodecOption> askedFor;
};

// Counts its starts and stops, and remembers whether the outputs had been configured
// when it was started (the set-up order).
class FakeControlServer final : public AbstractControlServer {
public:
    void start() override;
    void stop() override { ++stops; }
    int starts = 0;
    int stops = 0;
    bool outputsConfiguredAtStart = false;
};

// A call that goes where the test says: start() makes it connecting, and the test makes
// it live (with a code and a link) or failed, and sets its roster. Counts its starts and
// stops.
class FakeCallClient final : public AbstractCallClient {
public:
    void start() override;
    void stop() override;
    void goLive(std::optional<QString> roomCode, std::optional<QString> joinURL);
    void fail(std::optional<QString> message);
    // The roster as the room would report it; notifies guestsChanged().
    void setGuestRows(std::vector<GuestRow> rows);
    std::vector<GuestRow> guestRows() const override { return rows_; }
    std::int64_t balanceMinutes() const override { return heardBalance.value_or(0); }
    bool hasBalance() const override { return heardBalance.has_value(); }
    int starts = 0;
    int stops = 0;
    // The balance the call has heard; none: none yet.
    std::optional<std::int64_t> heardBalance;

private:
    std::vector<GuestRow> rows_;
};

// A movie backend whose sinks take every picture and write nothing.
MovieWriterBackend nullMovieBackend();

// Adds the still image at `path` as the operator does and waits until it has been decoded
// and has joined (or not); whether it was added.
bool addImageSource(AppState& state, const QString& path);

// Collects every log line written while it lives (any thread). One at a time.
class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    QStringList lines() const;
    bool contains(const QString& text) const;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message);
    mutable std::mutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

struct AppStateRigOptions {
    QStringList launchArguments{QStringLiteral("kestrelbloom")};
    std::vector<CaptureDeviceInfo> cameras;
    bool useDemoSources = false;
    bool realMovies = false;
    // Replaces the movie backend (realMovies then does not count).
    std::optional<MovieWriterBackend> movieBackend;
    // Calls open FakeCallClients; without, the state has no call service.
    bool callService = true;
    // Makes the calls instead of FakeCallClients (callService then does not count).
    std::function<std::unique_ptr<AbstractCallClient>(UserDefaults&)> makeCallClient;
    // The state's balance question while no call runs; empty: none.
    CallBalanceFetcher fetchCallBalance;
    // Makes the control server instead of a FakeControlServer (`control` then stays null).
    std::function<std::unique_ptr<AbstractControlServer>(UserDefaults&)> makeControlServer;
};

// The state under test and what it was made from. The settings store lives in a folder of
// its own; recordings go to "<folder>/Recordings".
struct AppStateRig {
    explicit AppStateRig(AppStateRigOptions options = {});
    ~AppStateRig();

    // Makes the state (again, over the same store and discovery).
    void makeState();
    // What makeState() makes the state from, over `store`; the test doubles it makes
    // replace those in the fields below.
    AppState::Environment environment(UserDefaults& store);
    QString storagePath() const { return dir.filePath(QStringLiteral("Recordings")); }
    // The show presets' folder; not made until a preset is written.
    QString presetsFolder() const { return dir.filePath(QStringLiteral("Presets")); }

    // Starts a recording through toggleRecording() and checks that it runs.
    bool startRecording();
    // Stops it through toggleRecording() and waits until its folder is finalised; gives
    // the session folder.
    std::filesystem::path stopRecording(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // A DeckLink card arriving or leaving, with the notice delivered.
    std::shared_ptr<DLDevice> plugCard(const QString& name, std::int64_t persistentID);
    void unplugCard(const std::shared_ptr<DLDevice>& card);

    AppStateRigOptions options;
    QTemporaryDir dir;
    UserDefaults defaults;
    std::shared_ptr<FakeCaptureDeviceProvider> cameras;
    DLDeviceManager deckLink;
    NDIFinder ndi;
    FakeDiskSpeedTester* disk = nullptr;
    FakeEncoderSpeedTester* encoder = nullptr;
    FakeControlServer* control = nullptr;
    // The call client of the latest startCall(); null once it is gone.
    QPointer<FakeCallClient> call;
    std::unique_ptr<AppState> state;
};

// Runs what has been posted to the main thread.
void flushEvents();

} // namespace kb::test
