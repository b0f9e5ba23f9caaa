/*
 * Builds a real AppState for tests, with fakes behind its service factories, and lets a test drive
 * it step by step. The rig fills the settings store first, then turns its options into an
 * Environment. Each fake is owned by whoever calls its factory, while the rig keeps a pointer to
 * it for inspection. Helpers such as addImageSource() and stopRecording() turn asynchronous work
 * into a plain call by waiting for a condition or a time limit.
 */
#include "AppStateTestSupport.h"

#include "app/output/VideoOutputController.h"
#include "diagnostics/SupportPackage.h"
#include "project/SessionExporter.h"
#include "project/SessionManifest.h"
#include "recording/MovieSink.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace kb::test {
namespace {

// Goes through a sink's life cycle without a file: the status runs from unknown to writing to
// completed, and no call reports an error. It is ready for input at all times, so it never holds
// the caller back. picturesInFile() gives the number of appendVideo() calls, so three appends give
// 3; prime() does not count.
class NullMovieSink final : public MovieSink {
public:
    std::optional<StartFailure> start(const MovieSinkSettings&) override
    {
        status_ = Status::writing;
        return std::nullopt;
    }
    Status status() const override { return status_; }
    std::optional<Error> error() const override { return std::nullopt; }
    void startSession(std::int64_t) override {}
    bool isReadyForVideo() const override { return true; }
    bool isReadyForAudio() const override { return true; }
    bool appendVideo(const MoviePicture&, std::int64_t) override
    {
        ++pictures_;
        return true;
    }
    void prime(const MoviePicture&, std::int64_t) override {}
    bool appendAudio(std::span<const float>, int, std::int64_t) override { return true; }
    Status finish() override
    {
        status_ = Status::completed;
        return status_;
    }
    std::int64_t picturesInFile() const override { return pictures_; }

private:
    std::atomic<Status> status_{Status::unknown};
    std::int64_t pictures_ = 0; // the writer's queue only
};

// The collector that handle() writes to. Qt's message handler is a plain function without an
// object, so the constructor and destructor set this pointer through the returned reference.
LogLines*& currentLog()
{
    static LogLines* log = nullptr;
    return log;
}

} // namespace

void FakeControlServer::start()
{
    ++starts;
    // The outputs count as configured once they point back to an application state; without a
    // state of its own the server records false.
    outputsConfiguredAtStart = appState() && appState()->videoOutputs().appState() != nullptr;
}

bool addImageSource(AppState& state, const QString& path)
{
    // Empty means no answer yet, which differs from an answer of false. On a timeout the && below
    // stops before the empty value is read.
    std::optional<bool> added;
    state.addImageSource(path, [&added](bool result) { added = result; });
    return waitUntil([&] { return added.has_value(); }, std::chrono::seconds(20)) && *added;
}

MovieWriterBackend nullMovieBackend()
{
    MovieWriterBackend backend;
    backend.makeSink = [] { return std::make_unique<NullMovieSink>(); };
    backend.finishMovie = [](const QString&, double, std::int64_t, UniqueDescriptor) {};
    return backend;
}

LogLines::LogLines()
{
    // Set before the handler is installed, so the first message routed here already finds its
    // collector. The destructor goes the other way round.
    currentLog() = this;
    previous_ = qInstallMessageHandler(&LogLines::handle);
}

LogLines::~LogLines()
{
    qInstallMessageHandler(previous_);
    currentLog() = nullptr;
}

QStringList LogLines::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogLines::contains(const QString& text) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const QString& line) { return line.contains(text); });
}

void LogLines::handle(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Messages are kept here and not passed on to previous_.
    if (LogLines* log = currentLog()) {
        std::lock_guard lock(log->mutex_);
        log->lines_.push_back(message);
    }
}

void FakeCallClient::start()
{
    ++starts;
    // Only an idle client starts connecting; after fail() the state stays at error, though the
    // start is still counted.
    if (state() == State::idle)
        setState(State::connecting);
}

void FakeCallClient::stop()
{
    ++stops;
    setState(State::idle);
    setJoinURL(std::nullopt);
    setRoomCode(std::nullopt);
    // Emitted last, so listeners find an idle client without a link or code.
    emit stopped();
}

void FakeCallClient::goLive(std::optional<QString> roomCode, std::optional<QString> joinURL)
{
    // Code and link come before the state, so whatever reacts to the call going live can read
    // them.
    setRoomCode(std::move(roomCode));
    setJoinURL(std::move(joinURL));
    setState(State::live);
}

void FakeCallClient::fail(std::optional<QString> message)
{
    setErrorMessage(std::move(message));
    setState(State::error);
}

void FakeCallClient::setGuestRows(std::vector<GuestRow> rows)
{
    rows_ = std::move(rows);
    emit guestsChanged();
}

// The cameras come from `options`, since rigOptions has been moved from by then; this relies on
// `options` being declared before `cameras`.
AppStateRig::AppStateRig(AppStateRigOptions rigOptions)
    : options(std::move(rigOptions))
    , defaults(dir.filePath(QStringLiteral("settings.json")))
    , cameras(std::make_shared<FakeCaptureDeviceProvider>(options.cameras))
{
    defaults.setString(QStringLiteral("storagePath"), storagePath());
    defaults.setBoolean(QStringLiteral("useDemoSources"), options.useDemoSources);
    makeState();
}

AppStateRig::~AppStateRig()
{
    // Stopping a recording finishes through a callback, so the state is kept alive until that has
    // run or 30 seconds have passed.
    if (state && state->recorder().isRecording()) {
        bool done = false;
        state->recorder().stop([&done] { done = true; });
        waitUntil([&] { return done; }, std::chrono::seconds(30));
    }
    state.reset();
    flushEvents();
}

void AppStateRig::makeState()
{
    // Destroys the old state before the new one is built; assignment alone would let both live
    // over the same store for a moment.
    state.reset();
    state = std::make_unique<AppState>(environment(defaults));
}

AppState::Environment AppStateRig::environment(UserDefaults& store)
{
    AppState::Environment environment;
    environment.defaults = &store;
    environment.launchArguments = options.launchArguments;
    environment.cameras = cameras;
    environment.deckLink = &deckLink;
    environment.ndi = &ndi;
    environment.presetsFolder = presetsFolder();
    // A given backend wins over realMovies; with realMovies alone the environment's default
    // backend stays in place.
    if (options.movieBackend)
        environment.recorder.movieBackend = *options.movieBackend;
    else if (!options.realMovies)
        environment.recorder.movieBackend = nullMovieBackend();
    environment.services.makeDiskSpeedTester = [this](UserDefaults&) {
        auto made = std::make_unique<FakeDiskSpeedTester>();
        disk = made.get();
        return made;
    };
    environment.services.makeEncoderSpeedTester = [this](UserDefaults&) {
        auto made = std::make_unique<FakeEncoderSpeedTester>();
        encoder = made.get();
        return made;
    };
    environment.services.makeSupportPackage = [](UserDefaults&) { return std::make_unique<SupportPackage>(); };
    if (options.makeControlServer)
        environment.services.makeControlServer = options.makeControlServer;
    else
        environment.services.makeControlServer = [this](UserDefaults&) -> std::unique_ptr<AbstractControlServer> {
            auto made = std::make_unique<FakeControlServer>();
            control = made.get();
            return made;
        };
    environment.services.fetchCallBalance = options.fetchCallBalance;
    // A given factory wins over callService; with neither, the factory stays empty and the state
    // has no call service.
    if (options.makeCallClient)
        environment.services.makeCallClient = options.makeCallClient;
    else if (options.callService)
        environment.services.makeCallClient = [this](UserDefaults&) {
            auto made = std::make_unique<FakeCallClient>();
            call = made.get();
            return made;
        };
    return environment;
}

bool AppStateRig::startRecording()
{
    state->toggleRecording();
    return state->recorder().isRecording();
}

std::filesystem::path AppStateRig::stopRecording(std::chrono::milliseconds timeout)
{
    // Read before the toggle, while the recording still runs. The info file's appearance marks the
    // end of the export; after a timeout the folder is returned all the same.
    const std::filesystem::path folder = state->recorder().sessionFolderPath().toStdString();
    state->toggleRecording();
    waitUntil([&] { return std::filesystem::exists(folder / SessionExporter::kInfoFileName); }, timeout);
    return folder;
}

std::shared_ptr<DLDevice> AppStateRig::plugCard(const QString& name, std::int64_t persistentID)
{
    auto card = std::make_shared<DLDevice>(name, persistentID);
    card->setPlaybackListed(true); // as a card with an output connector
    deckLink.deviceArrived(card);
    flushEvents();
    return card;
}

void AppStateRig::unplugCard(const std::shared_ptr<DLDevice>& card)
{
    deckLink.deviceRemoved(card.get());
    flushEvents();
}

void flushEvents()
{
    // Twice: a posted call may post the work it hands on.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kb::test
