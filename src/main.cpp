#include "capture/video/FrameDrawing.h"
#include "diagnostics/Log.h"
#include "platform/ApplicationInfo.h"
#include "ui/ApplicationShell.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    // Writing to a socket or pipe whose reader has gone must fail at the writer, never
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    kb::ApplicationInfo::install();
    // Quitting is the quit guard's decision, also when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    kb::Log::installMessageHandler(kb::Log::defaultLogFilePath());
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
