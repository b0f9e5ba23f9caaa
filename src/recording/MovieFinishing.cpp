#include "recording/MovieFinishing.h"

#include "project/quicktime/MovieConsolidator.h"
#include "project/quicktime/MovieTimecodeTrack.h"

namespace kb {

void finishRecordedMovie(const QString& filePath, double fps, std::int64_t startFrames)
{
    // Both steps log their own failures. A movie that cannot be made plain keeps its
    // fragments, which play as they are; stamping it would only fail the same way.
    const QuickTime::ConsolidationResult result = QuickTime::consolidate(filePath);
    if (result.outcome == QuickTime::ConsolidationResult::Outcome::Failed)
        return;
    Timecode::addTrack(filePath, fps, startFrames);
}

} // namespace kb
