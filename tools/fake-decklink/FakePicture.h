#pragma once

#include "FakeObjects.h"

#include <string>

namespace kb::fake {

// The known pictures a fake card delivers, in any of the input pixel formats:
//   "bars75"  eight vertical bars at 75 %: white, yellow, cyan, green, magenta, red,
//             blue, black (Rec. 709, video levels);
//   "gray"    mid grey.
// With `markFirstLine` the top line is black, as a data line would make it.
std::shared_ptr<Picture> paintPicture(const std::string& name, FourCC pixelFormat, long width, long height,
                                      bool markFirstLine);

// Row bytes of `pixelFormat` at `width`, as the fake's input and output use them.
long rowBytesFor(FourCC pixelFormat, long width);

} // namespace kb::fake
