#include "ui/SingleInstance.h"

#include "log/Log.h"
#include "platform/InstanceLock.h"

#include <QCoreApplication>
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

// No argument besides the program's path (Qt has taken its own out of the list).
bool isPlainStart()
{
    return QCoreApplication::arguments().size() <= 1;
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
    // A start with options is a script's or a check's: the log line on standard error is
    // its answer, and nothing may wait for a person.
    if (!hasScreen() || !isPlainStart())
        return false;
    if (showDialog)
        showDialog();
    else
        showMessageBox();
    return false;
}

} // namespace kb::SingleInstance
