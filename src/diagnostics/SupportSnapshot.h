#pragma once

#include "diagnostics/SupportRedaction.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kb {

class AppState;
class UserDefaults;

// What a support package reports of the running application, copied from its models on
// the main thread so that the package can be written on another thread.
struct SupportSnapshot {
    struct Source {
        QString name;
        QString kind; // the kind's case name ("deckLink", "testPattern", …)
        QString formatInfo;
    };
    struct Device {
        QString name;
        QString uid;
    };
    struct Track {
        QString name;
        std::optional<QString> inputUID;
        std::int64_t channel = 0; // the input's first channel, from 0
        bool armed = false;
    };
    struct Screen {
        int width = 0; // points
        int height = 0;
        int scale = 1; // device pixels per point, truncated
    };

    QDateTime takenAt; // UTC
    QString appVersion;
    QString appBuild;
    std::vector<Source> sources;
    QString deckLinkStatus;
    QString ndiStatus;
    double sampleRate = 0;
    std::int64_t inputChannelCount = 0;
    std::vector<Device> devices;
    std::vector<Track> tracks;
    std::vector<Screen> screens;
    // "settings.txt"'s lines as key and value text: filtered, sorted by code point, each
    // value cut at kMaxSettingCharacters.
    std::vector<std::pair<QString, QString>> settings;
    // The storage folder, "~" expanded.
    QString storageFolder;
    // Every secret of the settings (values of keys that name one, the passwords of
    // addresses, the control token) in every form it is written in.
    SupportRedaction redaction;

    static constexpr qsizetype kMaxSettingCharacters = 600;

    // Main thread.
    static SupportSnapshot take(const AppState& state);

    // The settings part alone, from a store; inside a value, whatever a key that names a
    // secret holds is shown as SupportRedaction::kMark.
    static std::vector<std::pair<QString, QString>> settingsOf(const UserDefaults& store);
    // Secret values held in the store under keys that name a secret, at any depth (texts,
    // also inside lists and dictionaries), and the password of every address with user
    // information in any of its texts; each also in the forms the recorder turns a
    // session or source name into for its folder and file names.
    static QStringList secretsOf(const UserDefaults& store);
};

} // namespace kb
