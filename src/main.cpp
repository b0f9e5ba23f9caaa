#include "capture/video/FrameDrawing.h"
#include "log/CrashReporter.h"
#include "log/Log.h"
#include "platform/ApplicationInfo.h"
#include "platform/InstanceLock.h"
#include "platform/OpenFileLimit.h"
#include "platform/UserDefaults.h"
#include "ui/ApplicationShell.h"
#include "ui/DarkAppearance.h"
#include "ui/SingleInstance.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    // Writing to a socket or pipe whose reader has gone must fail at the writer, never
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists; logged once the log is set up.
    const auto fileLimit = kb::OpenFileLimit::raiseToHardLimit();

    QApplication application(argc, argv);
    // Before anything can show, the "already running" message included.
    kb::DarkAppearance::apply(application);
    kb::ApplicationInfo::install();
    // Quitting is the quit guard's decision, also when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    kb::Log::installMessageHandler(kb::Log::defaultLogFilePath());
    if (fileLimit.after != fileLimit.before)
        qCInfo(kb::Log::app, "Grænse for åbne filer hævet fra %llu til %llu",
               static_cast<unsigned long long>(fileLimit.before), static_cast<unsigned long long>(fileLimit.after));
    kb::CrashReporter::install(kb::CrashReporter::defaultFolder(),
                               QStringLiteral("%1 (build %2)")
                                   .arg(kb::ApplicationInfo::shortVersion(), kb::ApplicationInfo::buildVersion()));

    // Held until the process ends; checked before the settings are first read, so a
    // second instance never writes over the first one's settings. The runtime folder's
    // lock is the usual one; the one beside the settings also holds when two logins have
    // different runtime folders.
    const QString settingsPath = kb::UserDefaults::defaultPath();
    kb::InstanceLock instance(kb::InstanceLock::pathForSettings(settingsPath));
    kb::InstanceLock besideSettings(kb::InstanceLock::pathBesideSettings(settingsPath));
    if (!kb::SingleInstance::claim(instance) || !kb::SingleInstance::claim(besideSettings))
        return kb::SingleInstance::kAlreadyRunningExitStatus;

    kb::FrameDrawing::registerStudioFont();

    qCInfo(kb::Log::app, "Kestrelbloom startet");
    int status = 0;
    {
        kb::ApplicationShell shell;
        shell.showMainWindow();
        status = QApplication::exec();
    }
    qCInfo(kb::Log::app, "Kestrelbloom afsluttet");
    return status;
}
