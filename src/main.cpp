#include "capture/video/FrameDrawing.h"
#include "diagnostics/CrashReporter.h"
#include "diagnostics/Log.h"
#include "platform/ApplicationInfo.h"
#include "platform/InstanceLock.h"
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

    QApplication application(argc, argv);
    // Before anything can show, the "already running" message included.
    kb::DarkAppearance::apply(application);
    kb::ApplicationInfo::install();
    // Quitting is the quit guard's decision, also when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    kb::Log::installMessageHandler(kb::Log::defaultLogFilePath());
    kb::CrashReporter::install(kb::CrashReporter::defaultFolder(),
                               QStringLiteral("%1 (build %2)")
                                   .arg(kb::ApplicationInfo::shortVersion(), kb::ApplicationInfo::buildVersion()));

    // Held until the process ends; checked before the settings are first read, so a
    // second instance never writes over the first one's settings.
    kb::InstanceLock instance(kb::InstanceLock::pathForSettings(kb::UserDefaults::defaultPath()));
    if (!kb::SingleInstance::claim(instance))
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
