/*
 * Drives one consolidation from open file to logged result. The path overloads open the file for
 * writing and hand it to the MovieFile overload, which loads the movie and picks one of three
 * routes: clean up stray fragments, report a plain movie, or rebuild the header. The first and
 * last routes each yield a MovieEditPlan, and one shared apply step writes it. Failures before the
 * commit end in failed(), which logs the reason.
 */
#include "project/quicktime/MovieConsolidator.h"

#include "log/Log.h"
#include "project/quicktime/Movie.h"

#include <QFileInfo>

namespace kb::QuickTime {

ConsolidationResult consolidate(const QString& path)
{
    return consolidate(path, std::nullopt);
}

namespace {

ConsolidationResult failed(const QString& path, const QString& reason)
{
    ConsolidationResult result;
    result.outcome = ConsolidationResult::Outcome::Failed;
    result.error = reason;
    qCWarning(Log::recording, "Samling af film fejlede for %s: %s", qUtf8Printable(QFileInfo(path).fileName()),
              qUtf8Printable(reason));
    return result;
}

} // namespace

ConsolidationResult consolidate(const QString& path, std::optional<MovieEditPlan::Step> stopAfter)
{
    MovieFile file;
    QString error;
    if (!file.open(path, MovieFile::Mode::ReadWrite, error))
        return failed(path, error);
    return consolidate(file, path, stopAfter);
}

ConsolidationResult consolidate(MovieFile& file, const QString& path, std::optional<MovieEditPlan::Step> stopAfter)
{
    ConsolidationResult result;
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    // failed() starts from an empty result, so the counts gathered so far are copied over.
    auto fail = [&](const QString& reason) {
        ConsolidationResult failure = failed(path, reason);
        failure.fragments = result.fragments;
        failure.droppedFragments = result.droppedFragments;
        failure.bytesWritten = result.bytesWritten;
        return failure;
    };

    QString error;
    bool resumed = false;
    auto movie = Movie::loadForEditing(file, error, resumed);
    if (!movie)
        return fail(error);
    if (resumed)
        qCInfo(Log::recording, "Samling af film: afbrudt omskrivning af %s gjort færdig", name.constData());

    MovieEditPlan plan;
    if (movie->hasStrayFragments()) {
        // An earlier run committed its header but stopped before the clean-up.
        plan = movie->planStrayCleanup();
    } else if (!movie->isFragmented()) {
        // A resumed switch has already changed the file, so the result is Consolidated even though
        // this run has no header of its own to write.
        result.outcome = resumed ? ConsolidationResult::Outcome::Consolidated
                                 : ConsolidationResult::Outcome::AlreadyPlain;
        result.bytesWritten = file.bytesWritten();
        return result;
    } else {
        if (!movie->defragment(file, error))
            return fail(error);
        // No media is appended: the samples stay where the fragments put them, and only the new
        // header needs space.
        auto commit = movie->planCommit({}, error);
        if (!commit)
            return fail(error);
        plan = std::move(*commit);
        result.fragments = movie->fragmentsUsed();
        result.droppedFragments = movie->fragmentsDropped();
    }

    const auto applied = plan.apply(file, error, stopAfter);
    result.bytesWritten = file.bytesWritten();
    // Only a rollback is a failure. After CleanupFailed the new header is already committed, so
    // the run warns and still reports Consolidated.
    if (applied == MovieEditPlan::Result::RolledBack)
        return fail(error);
    if (applied == MovieEditPlan::Result::CleanupFailed)
        qCWarning(Log::recording, "Samling af film: %s er samlet, men gamle fragmenter blev ikke ryddet op: %s",
                  name.constData(), qUtf8Printable(error));
    if (result.droppedFragments > 0)
        qCWarning(Log::recording, "Samling af film: %d afbrudte fragmenter i slutningen af %s udeladt",
                  result.droppedFragments, name.constData());
    qCInfo(Log::recording, "Film samlet: %s (%d fragmenter)", name.constData(), result.fragments);
    result.outcome = ConsolidationResult::Outcome::Consolidated;
    return result;
}

} // namespace kb::QuickTime
