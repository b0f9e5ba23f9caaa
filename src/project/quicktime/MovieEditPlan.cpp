#include "project/quicktime/MovieEditPlan.h"

namespace kb::QuickTime {
namespace {

// Writes the patches and waits for the disk; nothing to wait for when there are none.
bool writeAndSync(MovieFile& file, const std::vector<MovieEditPlan::Patch>& patches, QString& error)
{
    for (const auto& patch : patches)
        if (!file.write(patch.offset, patch.bytes, error))
            return false;
    return patches.empty() || file.sync(error);
}

} // namespace

MovieEditPlan::Result MovieEditPlan::apply(MovieFile& file, QString& error, std::optional<Step> stopAfter) const
{
    // What the steps before the commit overwrite, to put back on failure: the headers
    // that Reveal and Commit patch, and the few bytes of a broken tail that the appended
    // boxes replace.
    const std::uint64_t originalSize = file.size();
    std::vector<std::uint8_t> overwrittenTail;
    if (appendOffset < originalSize) {
        overwrittenTail.resize(std::size_t(originalSize - appendOffset));
        if (!file.read(appendOffset, overwrittenTail, error))
            return Result::RolledBack;
    }
    std::vector<Patch> originals;
    std::vector<Patch> touched = reveal;
    if (commit)
        touched.push_back(*commit);
    for (const auto& patch : touched) {
        Patch original{patch.offset, std::vector<std::uint8_t>(patch.bytes.size())};
        if (!file.read(patch.offset, original.bytes, error))
            return Result::RolledBack;
        originals.push_back(std::move(original));
    }

    auto rollBack = [&]() {
        QString ignored;
        for (auto it = originals.rbegin(); it != originals.rend(); ++it)
            file.write(it->offset, it->bytes, ignored);
        if (!overwrittenTail.empty())
            file.write(appendOffset, overwrittenTail, ignored);
        file.truncate(originalSize, ignored);
        file.sync(ignored);
        return Result::RolledBack;
    };

    if (!writeAndSync(file, reveal, error))
        return rollBack();
    if (stopAfter == Step::Reveal)
        return Result::Applied;
    if (!file.write(appendOffset, appended, error) || !file.sync(error))
        return rollBack();
    if (stopAfter == Step::Append)
        return Result::Applied;
    if (commit && (!file.write(commit->offset, commit->bytes, error) || !file.sync(error)))
        return rollBack();
    if (stopAfter == Step::Commit)
        return Result::Applied;
    for (std::size_t stage = 0; stage < cleanup.size(); ++stage) {
        if (!writeAndSync(file, cleanup[stage], error))
            return Result::CleanupFailed;
        if (stage == 0 && stopAfter == Step::CleanupFragments)
            return Result::Applied;
    }
    return Result::Applied;
}

} // namespace kb::QuickTime
