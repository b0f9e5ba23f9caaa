#include "project/quicktime/MovieEditPlan.h"

namespace kb::QuickTime {
namespace {

bool writeAll(MovieFile& file, const std::vector<MovieEditPlan::Patch>& patches, QString& error)
{
    for (const auto& patch : patches)
        if (!file.write(patch.offset, patch.bytes, error))
            return false;
    return true;
}

} // namespace

MovieEditPlan::Result MovieEditPlan::apply(MovieFile& file, QString& error, std::optional<Step> stopAfter) const
{
    // What the first three steps overwrite, to put back on failure: the few bytes of a
    // broken tail that the appended boxes replace, and the headers that Reveal and
    // Commit patch.
    const std::uint64_t originalSize = file.size();
    std::vector<std::uint8_t> overwrittenTail;
    if (appendOffset < originalSize) {
        overwrittenTail.resize(std::size_t(originalSize - appendOffset));
        if (!file.read(appendOffset, overwrittenTail, error))
            return Result::RolledBack;
    }
    std::vector<Patch> originals;
    for (const auto* patches : {&reveal, &commit})
        for (const auto& patch : *patches) {
            if (patch.offset + patch.bytes.size() > originalSize)
                continue; // lies in the appended region, which the truncation removes
            Patch original{patch.offset, std::vector<std::uint8_t>(patch.bytes.size())};
            if (!file.read(patch.offset, original.bytes, error))
                return Result::RolledBack;
            originals.push_back(std::move(original));
        }

    auto rollBack = [&]() {
        QString ignored;
        writeAll(file, originals, ignored);
        if (!overwrittenTail.empty())
            file.write(appendOffset, overwrittenTail, ignored);
        file.truncate(originalSize, ignored);
        file.sync(ignored);
        return Result::RolledBack;
    };

    if (!file.write(appendOffset, appended, error) || !file.sync(error))
        return rollBack();
    if (stopAfter == Step::Append)
        return Result::Applied;
    if (!writeAll(file, reveal, error) || !file.sync(error))
        return rollBack();
    if (stopAfter == Step::Reveal)
        return Result::Applied;
    if (!writeAll(file, commit, error) || !file.sync(error))
        return rollBack();
    if (stopAfter == Step::Commit)
        return Result::Applied;
    if (!writeAll(file, cleanup, error) || !file.sync(error))
        return Result::CleanupFailed;
    return Result::Applied;
}

} // namespace kb::QuickTime
