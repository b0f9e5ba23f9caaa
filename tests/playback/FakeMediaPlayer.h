#pragma once

#include "playback/MediaPlayer.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kb::test {

// A media player that the test scripts: it remembers every operation, reports the
// position the test sets, and lets the test deliver its events.
//
// Main thread only, like the real one.
class FakeMediaPlayer final : public MediaPlayer {
public:
    // What one player did and what the test tells it; outlives the player.
    struct Script {
        QStringList calls; // "open <file>", "play", "pause", "seek <seconds>"
        double position = 0;
        std::optional<double> duration;
        Events events;
        bool destroyed = false;
    };

    FakeMediaPlayer(std::shared_ptr<Script> script, std::shared_ptr<FrameStore> store)
        : script_(std::move(script))
        , store_(std::move(store))
    {
    }
    ~FakeMediaPlayer() override
    {
        script_->destroyed = true;
        script_->events = {};
    }

    void open(const std::filesystem::path& file, Events events) override
    {
        script_->calls.push_back(QStringLiteral("open ") + QString::fromStdString(file.string()));
        script_->events = std::move(events);
    }
    void play() override { script_->calls.push_back(QStringLiteral("play")); }
    void pause() override { script_->calls.push_back(QStringLiteral("pause")); }
    void seek(double seconds) override
    {
        script_->calls.push_back(QStringLiteral("seek %1").arg(seconds));
        script_->position = seconds;
    }
    double position() const override { return script_->position; }
    std::optional<double> duration() const override { return script_->duration; }
    const std::shared_ptr<FrameStore>& frameStore() const override { return store_; }

private:
    std::shared_ptr<Script> script_;
    std::shared_ptr<FrameStore> store_;
};

// Makes FakeMediaPlayers and keeps the script of each, oldest first.
struct FakeMediaPlayers {
    std::vector<std::shared_ptr<FakeMediaPlayer::Script>> made;

    MediaPlayerFactory factory()
    {
        return [this](std::shared_ptr<FrameStore> store) {
            made.push_back(std::make_shared<FakeMediaPlayer::Script>());
            return std::make_unique<FakeMediaPlayer>(made.back(), std::move(store));
        };
    }
    FakeMediaPlayer::Script& last() { return *made.back(); }
};

} // namespace kb::test
