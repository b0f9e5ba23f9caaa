#include "recording/MovieFinishing.h"

namespace kb {

void finishRecordedMovie(const QString& filePath, double fps, std::int64_t startFrames)
{
    // The in-place consolidation and the timecode track come from the QuickTime editing
    // library; until it is linked the movie stays fragmented (complete and playable).
    (void)filePath;
    (void)fps;
    (void)startFrames;
}

} // namespace kb
