#include "capture/video/FrameDrawing.h"
#include "diagnostics/Log.h"
#include "platform/UnixSignalWatcher.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrelbloom"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrelbloom.dk"));

    kb::Log::installMessageHandler(kb::Log::defaultLogFilePath());
    kb::FrameDrawing::registerStudioFont();

    kb::UnixSignalWatcher signalWatcher({SIGTERM, SIGINT});
    QObject::connect(&signalWatcher, &kb::UnixSignalWatcher::received, &application, [](int number) {
        qCInfo(kb::Log::app, "Signal %d modtaget, afslutter", number);
        QApplication::quit();
    });

    qCInfo(kb::Log::app, "Kestrelbloom startet");
    const int status = QApplication::exec();
    qCInfo(kb::Log::app, "Kestrelbloom afsluttet");
    return status;
}
