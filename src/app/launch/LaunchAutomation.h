#pragma once

#include "app/launch/ContinuationBox.h"
#include "app/launch/DemoSchedule.h"
#include "app/launch/LaunchArguments.h"
#include "app/launch/LaunchOutput.h"
#include "app/launch/LaunchRoutine.h"
#include "app/launch/LaunchSleeper.h"
#include "app/seams/AbstractCallClient.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace kb {

class AbstractSupportPackage;
class AppState;
class LaunchHost;

// The launch task: the command-line options that drive the application right after
// launch. It reads the arguments once; when none of the gate options is present it ends at
// once, otherwise it runs, in this order: the still images ("--tilfoej-billede PATH",
// repeatable) and a cut to the first source, one second's wait, the settings window,
// the newest session's playback ("--afspil-seneste": loaded into the session player
// unless a recording runs), the support check, the demonstration, the recording
// check ("--qc-optag [SECONDS]"), the soundboard check, the test pattern
// ("--tilfoej-testmoenster"), the call check and the NDI source ("--tilfoej-ndi").
// The demonstration ("--demo-koreografi [SECONDS]") and the call check ("--call-qc") leave
// the application running; the soundboard check ("--qc-lyd FILE") quits.
//
// Checks that end the process ask the host to quit through the quit guard; once the
// application is ending no further step runs. Checks report on standard output through
// LaunchOutput (one line a fact); the recording check and the source options print
// nothing. The recording check ends the process with kRecordingCheckFailedExitStatus
// when its recording failed: it could not start, a writer failed (a full disk), or the
// session's files could not be written (the recorder's lastError). The soundboard check
// ends it with kSoundCheckFailedExitStatus when it printed a failure (a "FEJL" line, a
// refused play or an unreadable record), the support check with
// kSupportCheckFailedExitStatus unless it printed a support id.
//
// Threads: a main-thread object; every step runs on the main thread, and waits suspend
// the task without blocking the thread. Ownership: the state and the host must outlive it;
// destroying it drops the task wherever it waits.
class LaunchAutomation final : public QObject {
    Q_OBJECT
public:
    static constexpr double kFirstWaitSeconds = 1;
    static constexpr double kSupportStartWaitSeconds = 4;
    static constexpr int kSupportPolls = 60;
    static constexpr double kRecordingCheckLeadSeconds = 2;
    static constexpr double kRecordingCheckDefaultHalfSeconds = 4;
    static constexpr double kRecordingCheckSettleSeconds = 1;
    // The process's exit status after a recording check whose recording failed.
    static constexpr int kRecordingCheckFailedExitStatus = 1;
    // The process's exit status after a soundboard check that printed a failure.
    static constexpr int kSoundCheckFailedExitStatus = 1;
    // The process's exit status after a support check that printed a failure or got no
    // result within its polls.
    static constexpr int kSupportCheckFailedExitStatus = 1;
    static constexpr int kNDIAttempts = 10;
    static constexpr double kNDICutDelaySeconds = 2;
    static constexpr const char* kNoSupportServerText = "No support server configured.";

    struct Environment {
        // The process arguments, program path included.
        QStringList arguments;
        // The task's waits (null: a TimerLaunchSleeper).
        std::unique_ptr<LaunchSleeper> sleeper;
        // Where the checks' lines go (default: standard output).
        LaunchOutput output;
        // Starts collecting and uploading a support package; the support check then
        // follows the package's state. None: no support service is configured, which the
        // check reports as its failure.
        std::function<void(AbstractSupportPackage&)> startSupportUpload;
        // Monotonic seconds, against which the demonstration keeps its schedule (empty:
        // the host clock).
        std::function<double()> clock;
    };

    LaunchAutomation(AppState& state, LaunchHost& host, Environment environment, QObject* parent = nullptr);
    ~LaunchAutomation() override;

    // Starts the task. Its first step runs on a later turn of the event loop, after the
    // caller's own work (the window's AppState::setUp()). Only the first call counts.
    void start();
    // Ends the task where it stands: no further step runs. The shell calls it once the
    // application has begun to quit.
    void halt();

    bool isStarted() const { return started_; }
    // The task has run its last step (or ended at the gate or after its quit request).
    bool isFinished() const { return finished_; }

    // The newest recorded session folder under the storage folder (a leading "~" stands
    // for the home folder): the direct sub-folder holding a "session.json" with the latest
    // modification time of the folder itself; of equally new folders the first listed
    // wins, and an unreadable time counts as older than any other. None when there is
    // none or the folder cannot be listed.
    static std::optional<QString> newestSessionFolder(const QString& storagePath);

    // Each of the recording check's two waits: half of SECONDS after "--qc-optag" when it
    // is a number, else 4 seconds.
    static double recordingCheckHalfSeconds(const LaunchArguments& arguments);

signals:
    void finished();

private:
    // Awaitables of the task.
    struct Wait {
        LaunchAutomation& owner;
        double seconds;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> routine);
        void await_resume() const noexcept {}
    };
    struct BoxWait {
        LaunchAutomation& owner;
        ContinuationBox box;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> routine);
        void await_resume() const noexcept {}
    };
    Wait wait(double seconds) { return Wait{*this, seconds}; }
    BoxWait waitFor(ContinuationBox box) { return BoxWait{*this, std::move(box)}; }
    void resume(std::coroutine_handle<> routine);
    void checkFinished();

    // The run order and its steps (LaunchAutomation.cpp).
    LaunchRoutine run();
    void playLatestSession();
    LaunchRoutine supportCheck();
    // Asks the host to quit; true (and the task ends) when the application is ending.
    bool quit();
    // Ends the task after the current step, whether or not the application quits.
    void endTask() { ending_ = true; }

    // The recording check and the source options (LaunchAutomationChecks.cpp).
    LaunchRoutine recordingCheck();
    void addTestPattern();
    LaunchRoutine addNDISource();

    // The demonstration (LaunchAutomationDemo.cpp).
    LaunchRoutine demonstration();
    LaunchRoutine assignGuestTracks();
    void runDemoEntry(const DemoSchedule::Entry& entry);

    // The soundboard check (LaunchAutomationSoundboard.cpp).
    struct SoundboardCheck {
        QString filePath;
        QUuid missingSound;
        QUuid fileSound;
        // The check added the soundboard track (there was none); only then it removes it.
        bool addedTrack = false;
    };
    LaunchRoutine soundboardCheck(const QString& file);
    void reportSoundEvents();
    void cleanUpSoundboardCheck(const SoundboardCheck& check);

    // The call check (LaunchAutomationCall.cpp). The client may be gone (null).
    struct CallCheckProgress {
        bool kicked = false;
        bool released = false;
        std::int64_t lastBalance = 0;
    };
    LaunchRoutine callCheck();
    void kickFirstGuest(AbstractCallClient* client, CallCheckProgress& progress);
    void releaseFirstHeldGuest(AbstractCallClient* client, CallCheckProgress& progress);
    QString callCheckReport(AbstractCallClient* client, CallCheckProgress& progress) const;
    void listRecordedFiles();

    AppState& state_;
    LaunchHost& host_;
    const LaunchArguments arguments_;
    const std::unique_ptr<LaunchSleeper> sleeper_;
    const LaunchOutput output_;
    const std::function<void(AbstractSupportPackage&)> startSupportUpload_;
    const std::function<double()> clock_;

    LaunchRoutine routine_;
    bool started_ = false;
    bool ending_ = false;
    bool finished_ = false;
    // Resumptions posted to the main thread hold it weakly: none runs once this is gone.
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kb
