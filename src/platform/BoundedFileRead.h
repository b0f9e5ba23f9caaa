#pragma once

#include <cstdint>
#include <string>

// Reading a whole file that may come from anywhere: the open never waits on a pipe or
// device put in the file's place, only a regular file is read, and never more than the
// caller's bound (plus one byte, which tells a file that grew while it was read).
namespace kb::BoundedFileRead {

enum class Status {
    read,       // `out` holds the whole file
    failed,     // could not be opened, examined or read: `error` holds the errno (ENOENT: nothing there)
    directory,  // a folder at the path
    notRegular, // a pipe, device or socket at the path
    tooLarge,   // more than `maxBytes`: `size` holds its size, or the bytes read when it grew
};

struct Result {
    Status status = Status::failed;
    int error = 0;
    std::uint64_t size = 0;
};

// Reads the file at the native `path` into `out` (emptied unless the read succeeds).
Result read(const char* path, std::string& out, std::uint64_t maxBytes);

} // namespace kb::BoundedFileRead
