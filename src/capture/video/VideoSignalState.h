#pragma once

#include <QString>

namespace kb {

// What a source is delivering: pictures (active), nothing (noSignal), or it failed
// (error, with the text shown to the user). Two states are equal when they are the same
// case and, for error, have the same text.
class VideoSignalState {
public:
    enum class Kind { error, active, noSignal };

    static VideoSignalState active() { return VideoSignalState(Kind::active, {}); }
    static VideoSignalState noSignal() { return VideoSignalState(Kind::noSignal, {}); }
    static VideoSignalState error(QString message) { return VideoSignalState(Kind::error, std::move(message)); }

    Kind kind() const { return kind_; }
    bool isActive() const { return kind_ == Kind::active; }
    bool isError() const { return kind_ == Kind::error; }
    // The error text; empty for the other cases.
    const QString& errorMessage() const { return message_; }

    bool operator==(const VideoSignalState&) const = default;

private:
    VideoSignalState(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    QString message_;
};

} // namespace kb
