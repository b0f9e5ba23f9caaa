#pragma once

#include <QString>

namespace kb {

// A byte count as the user reads it, the desktop's file-size style with decimal units:
// below 1000 "0 bytes", "1 byte", "999 bytes"; then kilobytes without decimals, megabytes
// with one, gigabytes and larger with two, trailing zeros dropped ("850 KB", "312.5 MB",
// "16.2 GB"). The fraction of a byte is dropped first; negative and NaN counts read as 0.
// A value that rounds up to 1000 of a unit moves on to the next one. Any thread.
QString formatFileSize(double bytes);

} // namespace kb
