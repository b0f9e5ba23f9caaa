/*
 * Takes the movie's descriptor and disk space on the first follow() call and tops the space up on
 * later ones, once the picture count reaches the threshold in heldFor_. release() ends the hold by
 * giving up both.
 */
#include "recording/MovieFinishingReserve.h"

#include "log/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>

namespace kb {

void MovieFinishingReserve::follow(const QString& moviePath, std::int64_t pictures)
{
    if (!taken_) {
        taken_ = true;
        const QByteArray native = QFile::encodeName(moviePath);
        file_.reset(::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        // A sink that writes no file (a stand-in of tests) leaves nothing to hold.
        if (!file_ && errno != ENOENT)
            qCWarning(Log::recording, "Kunne ikke holde %s åben til afslutningen: %s", native.constData(),
                      std::strerror(errno));
        // A first call with 1 picture sets the threshold to 1501 and asks for 65536 + 96 × 1501 =
        // 209632 bytes.
        heldFor_ = pictures + kPicturesAhead;
        space_.hold(std::filesystem::path(QFile::encodeName(QFileInfo(moviePath).absolutePath()).toStdString()),
                    finishingBytes(heldFor_));
        return;
    }
    // A first hold that failed is not tried again here.
    if (pictures < heldFor_ || !space_.isHeld())
        return;
    if (space_.grow(finishingBytes(pictures + kPicturesAhead)))
        heldFor_ = pictures + kPicturesAhead;
    else
        heldFor_ = pictures + kPicturesAhead / 4; // tried again a little later
}

UniqueDescriptor MovieFinishingReserve::release()
{
    space_.release();
    return std::move(file_);
}

} // namespace kb
