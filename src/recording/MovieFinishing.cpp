#include "recording/MovieFinishing.h"

#include "log/Log.h"
#include "project/quicktime/MovieConsolidator.h"
#include "project/quicktime/MovieFile.h"
#include "project/quicktime/MovieTimecodeTrack.h"

#include <QFileInfo>

namespace kb {

void finishRecordedMovie(const QString& filePath, double fps, std::int64_t startFrames, UniqueDescriptor file)
{
    // One open file through both steps; each logs its own failures. A movie that cannot
    // be made plain keeps its fragments, which play as they are; stamping it would only
    // fail the same way.
    QuickTime::MovieFile movie;
    QString error;
    const bool opened = file ? movie.adopt(file.release(), QuickTime::MovieFile::Mode::ReadWrite, error)
                             : movie.open(filePath, QuickTime::MovieFile::Mode::ReadWrite, error);
    if (!opened) {
        qCWarning(Log::recording, "Samling af film fejlede for %s: %s", qUtf8Printable(QFileInfo(filePath).fileName()),
                  qUtf8Printable(error));
        return;
    }
    const QuickTime::ConsolidationResult result = QuickTime::consolidate(movie, filePath);
    if (result.outcome == QuickTime::ConsolidationResult::Outcome::Failed)
        return;
    QuickTime::addTimecodeTrack(movie, filePath, fps, startFrames);
}

} // namespace kb
