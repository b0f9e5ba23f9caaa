/*
 * Turns the status of one bounded read into true or false, and builds a readable reason for the
 * caller only when the read did not succeed.
 */
#include "project/FileText.h"

#include "platform/BoundedFileRead.h"

#include <cerrno>
#include <cstring>

namespace kb::FileText {

bool read(const std::filesystem::path& path, std::string& out, std::uint64_t maxBytes, std::string* error)
{
    std::string reason;
    const BoundedFileRead::Result result = BoundedFileRead::read(path.c_str(), out, maxBytes);
    switch (result.status) {
    case BoundedFileRead::Status::read:
        return true;
    case BoundedFileRead::Status::failed:
        reason = std::strerror(result.error);
        break;
    case BoundedFileRead::Status::directory:
        reason = std::strerror(EISDIR);
        break;
    case BoundedFileRead::Status::notRegular:
        reason = "not a regular file";
        break;
    case BoundedFileRead::Status::tooLarge:
        reason = "larger than " + std::to_string(maxBytes) + " bytes";
        break;
    }
    // A null `error` drops the reason and still gives false. After a successful read this point is
    // not reached, so `*error` keeps what it held.
    if (error)
        *error = std::move(reason);
    return false;
}

} // namespace kb::FileText
