#pragma once

#include "project/quicktime/Box.h"

#include <cstdint>
#include <optional>

namespace kb::QuickTime {

// The bytes of one audio frame (one sample of every channel) of uncompressed PCM sound,
// read from the first entry of a sound track's sample description box ('stsd'), or
// nothing for compressed sound or a description this reader does not know.
std::optional<std::uint32_t> uncompressedBytesPerFrame(const Box& stsd);

} // namespace kb::QuickTime
