/*
 * Loads a recorded session, plays its program movie through a MediaPlayer from the factory and
 * keeps the values the views read in step with it. load() starts with stop(), fills in the
 * session's fields, and only then starts the player and announces the change. From there the
 * position arrives from three sides, the timer, seeks and the end of the movie, and all pass
 * through setCurrentSeconds(). The small setters emit only when their value differs, so callers
 * may repeat a value freely.
 */
#include "playback/SessionPlayer.h"

#include "log/Log.h"
#include "playback/FFmpegMediaPlayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

// Uses Qt's own encoding of file names, so the standard library opens the same file Qt would.
std::filesystem::path localPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

SessionPlayer::SessionPlayer(QObject* parent)
    : SessionPlayer(FFmpegMediaPlayer::factory(), parent)
{
}

SessionPlayer::SessionPlayer(MediaPlayerFactory factory, QObject* parent)
    : SessionPlayback(parent)
    , factory_(std::move(factory))
{
    positionTimer_.setInterval(kPositionIntervalMs);
    connect(&positionTimer_, &QTimer::timeout, this, [this] {
        if (player_)
            setCurrentSeconds(player_->position());
    });
}

SessionPlayer::~SessionPlayer() = default;

void SessionPlayer::load(const QString& folder)
{
    // Stopping first means that each early return below leaves the player idle.
    stop();
    // QFileInfo gives an empty name for a path ending in a slash; cleaned, "takes/Show 1/" yields
    // "Show 1".
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    const auto record = SessionManifest::read(localPath(folder));
    if (!record)
        return setLastError(QStringLiteral("Cannot read session.json in ") + folderName);
    if (!record->programTrack)
        return setLastError(QStringLiteral("The session has no program file"));
    const std::string& fileName = record->programTrack->fileName;
    const std::filesystem::path file = localPath(folder) / std::filesystem::path(fileName);
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::exists(file, error))
        return setLastError(QStringLiteral("Program file missing: ") + QString::fromStdString(fileName));

    folder_ = folder;
    sessionName_ = QString::fromStdString(record->sessionName);
    markers_ = record->markers;
    std::stable_sort(markers_.begin(), markers_.end(),
                     [](const auto& a, const auto& b) { return a.offsetSeconds < b.offsetSeconds; });
    syncOffsets_ = record->syncMarkers;
    timelineFPS_ = record->timelineFPSOrDefault();
    durationSeconds_ = record->durationSeconds.value_or(0);
    const bool positionChanged = currentSeconds_ != 0;
    currentSeconds_ = 0;
    setLastError(std::nullopt);
    // Comes after the fields are filled, since the movie's own length is compared with
    // `durationSeconds_` and replaces it.
    startPlayer(file);

    // A non-empty `folder_` is what makes the session active. The signals wait until everything is
    // assigned, so a slot never reads half a session.
    emit isActiveChanged();
    emit sessionChanged();
    if (positionChanged)
        emit currentSecondsChanged();
    setPlaying(true);
    qCInfo(Log::app, "Afspilning startet: %s", qUtf8Printable(folderName));
}

void SessionPlayer::startPlayer(const std::filesystem::path& file)
{
    // Without a factory, or when it makes no player, the session stays loaded and hasPlayer() is
    // false.
    player_ = factory_ ? factory_(frameStore_) : nullptr;
    playerFailed_ = false;
    if (!player_)
        return;
    // The player's events come on this thread and never after it is gone, which stop()
    // sees to before anything else of a session goes.
    MediaPlayer::Events events;
    events.durationKnown = [this](double seconds) { onDurationKnown(seconds); };
    // Reads the position once more, because the last timer tick may lie up to a tenth of a second
    // before the end.
    events.playedToEnd = [this] {
        setPlaying(false);
        if (player_)
            setCurrentSeconds(player_->position());
    };
    events.failed = [this](const QString&) { onPlayerFailed(); };
    player_->open(file, std::move(events));
    player_->play();
    positionTimer_.start();
}

void SessionPlayer::onDurationKnown(double seconds)
{
    if (!std::isfinite(seconds) || seconds == durationSeconds_)
        return;
    durationSeconds_ = seconds;
    emit sessionChanged();
}

void SessionPlayer::onPlayerFailed()
{
    // Only the first failure is announced. The player object is kept until stop().
    if (playerFailed_)
        return;
    playerFailed_ = true;
    emit sessionChanged();
}

void SessionPlayer::seek(double seconds)
{
    if (!player_)
        return;
    double target = std::isnan(seconds) ? 0 : seconds;
    // The negated comparisons also catch NaN: were the length NaN, the target would become NaN
    // here and 0 in the next check. With a length of 60, 75 becomes 60 and -2 becomes 0; while the
    // length is unknown (0), every target becomes 0.
    if (!(target <= durationSeconds_))
        target = durationSeconds_;
    if (!(target >= 0))
        target = 0;
    player_->seek(target);
    setCurrentSeconds(target);
}

void SessionPlayer::jumpToMarker(int direction)
{
    std::vector<double> points;
    points.reserve(markers_.size() + syncOffsets_.size());
    for (const auto& marker : markers_)
        points.push_back(marker.offsetSeconds);
    points.insert(points.end(), syncOffsets_.begin(), syncOffsets_.end());
    if (points.empty())
        return;
    // The markers are sorted but the sync points come in stored order, and both searches below
    // take the first match as the nearest.
    std::stable_sort(points.begin(), points.end());
    // With points at 2, 5 and 9 and the position at 5.2, a backward jump passes over 5, which is
    // not below 4.9, and lands on 2; a forward one lands on 9. The margin lets repeated backward
    // jumps get past a point while the movie plays on. With no earlier point the jump goes to 0,
    // with no later one nothing happens.
    if (direction < 0) {
        const auto before = std::find_if(points.rbegin(), points.rend(),
                                         [&](double p) { return p < currentSeconds_ - kJumpMarginSeconds; });
        seek(before != points.rend() ? *before : 0.0);
        return;
    }
    const auto after =
        std::find_if(points.begin(), points.end(), [&](double p) { return p > currentSeconds_ + kJumpMarginSeconds; });
    if (after != points.end())
        seek(*after);
}

void SessionPlayer::togglePlay()
{
    if (!player_)
        return;
    if (isPlaying_) {
        player_->pause();
        setPlaying(false);
        return;
    }
    // With a length of 60, play at 59.96 starts over, as it is past 59.95. An unknown length never
    // restarts.
    if (durationSeconds_ > 0 && currentSeconds_ >= durationSeconds_ - kEndMarginSeconds)
        seek(0);
    player_->play();
    setPlaying(true);
}

void SessionPlayer::stop()
{
    // The player is destroyed before the store is cleared, so it cannot add a picture to the
    // emptied store.
    positionTimer_.stop();
    if (player_)
        player_->pause();
    player_.reset();
    playerFailed_ = false;
    frameStore_->clear();

    // What has to be announced is noted before the fields are cleared, and the signals follow once
    // all are cleared, so slots see the idle state. On an idle player nothing is emitted.
    const bool wasActive = !folder_.isEmpty();
    const bool sessionEmptied = durationSeconds_ != 0 || !markers_.empty() || !syncOffsets_.empty();
    const bool positionChanged = currentSeconds_ != 0;
    folder_.clear();
    durationSeconds_ = 0;
    markers_.clear();
    syncOffsets_.clear();
    currentSeconds_ = 0;
    setPlaying(false);
    if (positionChanged)
        emit currentSecondsChanged();
    if (sessionEmptied || wasActive)
        emit sessionChanged();
    if (wasActive)
        emit isActiveChanged();
}

void SessionPlayer::setPlaying(bool playing)
{
    if (isPlaying_ == playing)
        return;
    isPlaying_ = playing;
    emit isPlayingChanged();
}

void SessionPlayer::setCurrentSeconds(double seconds)
{
    if (currentSeconds_ == seconds)
        return;
    currentSeconds_ = seconds;
    emit currentSecondsChanged();
}

void SessionPlayer::setLastError(std::optional<QString> error)
{
    // load() clears the error only after its checks pass, so the same failure twice in a row is
    // announced once.
    if (lastError_ == error)
        return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

} // namespace kb
