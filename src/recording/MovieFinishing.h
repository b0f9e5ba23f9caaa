#pragma once

#include "platform/UniqueDescriptor.h"

#include <QString>

#include <cstdint>

namespace kb {

// The last step of a recorded movie, after its writer closed it: the fragmented file
// becomes a plain movie in place, and gets a timecode track whose first frame is
// `startFrames` of time of day at `fps`. Also run on a movie whose writer failed, which
// ends at its last whole fragment: on a disk without room for the new boxes the edits
// are undone and the movie stays as it was, never worse.
//
// Uses the QuickTime box editor (consolidate, then Timecode::addTrack). Runs on the
// calling thread (a movie writer's queue, after its sink has closed the file). Never
// fails to its caller: a movie that cannot be finished keeps its fragmented form, which
// plays as it is, and the reason is logged on the "recording" channel.
//
// `file`, when it holds a descriptor of the movie (opened for reading and writing), is
// the one it is finished through, so finishing needs no free descriptor
// (MovieFinishingReserve); without one the movie is opened by its path.
void finishRecordedMovie(const QString& filePath, double fps, std::int64_t startFrames,
                         UniqueDescriptor file = UniqueDescriptor());

} // namespace kb
