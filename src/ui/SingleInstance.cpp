#include "ui/SingleInstance.h"

#include "diagnostics/Log.h"
#include "platform/InstanceLock.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace kb::SingleInstance {
namespace {

void showMessageBox()
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Kestrelbloom"));
    box.setText(QString::fromUtf8(kAlreadyRunningMessage));
    box.exec();
}

} // namespace

bool hasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")
           && platform != QLatin1String("minimalegl");
}

bool claim(InstanceLock& lock, const std::function<void()>& showDialog)
{
    switch (lock.acquire()) {
    case InstanceLock::State::held:
        return true;
    case InstanceLock::State::unavailable:
        qCWarning(Log::app, "Kunne ikke tage instans-låsen %s (%s); starter alligevel", qUtf8Printable(lock.path()),
                  qUtf8Printable(lock.errorString()));
        return true;
    case InstanceLock::State::heldByOther:
        break;
    }
    // The log line carries the message, so standard error has it also without a screen.
    const auto holder = lock.holderProcessID();
    qCWarning(Log::app, "Kestrelbloom kører allerede (proces %s, lås %s): \"%s\" Denne start afsluttes.",
              holder ? qUtf8Printable(QString::number(*holder)) : "?", qUtf8Printable(lock.path()),
              kAlreadyRunningMessage);
    if (!hasScreen())
        return false;
    if (showDialog)
        showDialog();
    else
        showMessageBox();
    return false;
}

} // namespace kb::SingleInstance
