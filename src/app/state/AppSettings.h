#pragma once

#include "project/MarkerDefinition.h"
#include "recording/RecordingQuality.h"
#include "recording/VideoCodecOption.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kb {

class UserDefaults;

// The operator's lasting choices, one settings key per property. Every key is read once
// when the object is made, with defaults in place of what is missing, unreadable or out
// of range (in memory only); from then on each assignment writes its property back to
// the store at once, also when the value did not change, and notifies only when it did.
// A number read from the file is held inside its field's range below before anything
// converts it, so a hand-edited 1e300 cannot reach an integer conversion.
// Main thread only.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionName READ sessionName WRITE setSessionName NOTIFY sessionNameChanged)
    Q_PROPERTY(QString storagePath READ storagePath WRITE setStoragePath NOTIFY storagePathChanged)
    Q_PROPERTY(QString appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(bool useDemoSources READ useDemoSources WRITE setUseDemoSources NOTIFY useDemoSourcesChanged)
    Q_PROPERTY(bool callEnabled READ callEnabled WRITE setCallEnabled NOTIFY callEnabledChanged)
    Q_PROPERTY(bool callHoldGuests READ callHoldGuests WRITE setCallHoldGuests NOTIFY callHoldGuestsChanged)
    Q_PROPERTY(double fadeDuration READ fadeDuration WRITE setFadeDuration NOTIFY fadeDurationChanged)
    Q_PROPERTY(bool controlAPIEnabled READ controlAPIEnabled WRITE setControlAPIEnabled NOTIFY controlAPIEnabledChanged)
    Q_PROPERTY(bool controlAPIAllowLAN READ controlAPIAllowLAN WRITE setControlAPIAllowLAN NOTIFY controlAPIAllowLANChanged)

public:
    enum class TransitionStyle { cut, dissolve };

    // What loading keeps of stored numbers; larger ones load as the bound. Far beyond any
    // real choice, but small enough for every later conversion to frames, samples or
    // milliseconds.
    static constexpr std::int64_t kMaxCallAutoCloseMinutes = 366 * 24 * 60;
    static constexpr std::int64_t kMaxCallGuestVideoBehindMs = 10 * 60 * 1000; // either way
    static constexpr double kMaxFadeDurationSeconds = 3600;
    static constexpr double kMaxSourceTileMinWidth = 10000;
    static constexpr double kMaxSoMeClipSeconds = 24 * 3600;
    // Longer stored texts load as their default (a token as a missing one): each is shown,
    // laid out or sent somewhere, and a file edited by hand or by an attacker must not
    // cost the start seconds. Far beyond any real name, path, language code or token.
    static constexpr qsizetype kMaxSessionNameLength = 256;
    static constexpr qsizetype kMaxStoragePathLength = 4096;
    static constexpr qsizetype kMaxAppLanguageLength = 35;
    static constexpr qsizetype kMaxControlTokenLength = 256;
    // Stored marker presets beyond this many are dropped when loading (and logged): the
    // Markers tab keeps at most nine, and the Markers menu offers the first nine.
    static constexpr std::size_t kMaxMarkerDefinitions = 9;

    // Loads every key from `store`; writes nothing except a newly made control token.
    explicit AppSettings(UserDefaults& store, QObject* parent = nullptr);

    // A new control token: 20 characters of "ABCDEFGHJKMNPQRSTUVWXYZ23456789", each drawn
    // uniformly from the system's cryptographically secure random source.
    static QString generateControlToken();

    static QString rawValue(TransitionStyle style);
    static std::optional<TransitionStyle> transitionStyleFromRawValue(const QString& raw);

    // The key that carries the interface language to the next start: absent for
    // "system", else a list holding the one language code.
    static QString preferredLanguagesKey();

    const QString& sessionName() const { return sessionName_; }
    VideoCodecOption codec() const { return codec_; }
    const QString& storagePath() const { return storagePath_; }
    const QString& appLanguage() const { return appLanguage_; }
    bool useDemoSources() const { return useDemoSources_; }
    bool callEnabled() const { return callEnabled_; }
    bool callHoldGuests() const { return callHoldGuests_; }
    std::int64_t callAutoCloseMinutes() const { return callAutoCloseMinutes_; }
    std::int64_t callGuestVideoBehindMs() const { return callGuestVideoBehindMs_; }
    const std::vector<std::int64_t>& deckLinkSourceIDs() const { return deckLinkSourceIDs_; }
    const RecordingQuality& quality() const { return quality_; }
    TransitionStyle transitionStyle() const { return transitionStyle_; }
    double fadeDuration() const { return fadeDuration_; }
    double sourceTileMinWidth() const { return sourceTileMinWidth_; }
    bool soundboardTileInMultiview() const { return soundboardTileInMultiview_; }
    double someClipPreSeconds() const { return someClipPreSeconds_; }
    double someClipPostSeconds() const { return someClipPostSeconds_; }
    const std::vector<MarkerDefinition>& markerDefinitions() const { return markerDefinitions_; }
    bool nleExportPremiere() const { return nleExportPremiere_; }
    bool nleExportResolve() const { return nleExportResolve_; }
    bool nleExportFinalCut() const { return nleExportFinalCut_; }
    bool nleExportSoMe() const { return nleExportSoMe_; }
    bool controlAPIEnabled() const { return controlAPIEnabled_; }
    std::int64_t controlAPIPort() const { return controlAPIPort_; }
    bool controlAPIAllowLAN() const { return controlAPIAllowLAN_; }
    // The control token. Never log it.
    const QString& controlAPIToken() const { return controlAPIToken_; }

    void setSessionName(const QString& value);
    void setCodec(VideoCodecOption value);
    void setStoragePath(const QString& value);
    void setAppLanguage(const QString& value);
    void setUseDemoSources(bool value);
    void setCallEnabled(bool value);
    void setCallHoldGuests(bool value);
    void setCallAutoCloseMinutes(std::int64_t value);
    void setCallGuestVideoBehindMs(std::int64_t value);
    void setDeckLinkSourceIDs(const std::vector<std::int64_t>& value);
    void setQuality(const RecordingQuality& value);
    void setTransitionStyle(TransitionStyle value);
    void setFadeDuration(double value);
    void setSourceTileMinWidth(double value);
    void setSoundboardTileInMultiview(bool value);
    void setSomeClipPreSeconds(double value);
    void setSomeClipPostSeconds(double value);
    void setMarkerDefinitions(const std::vector<MarkerDefinition>& value);
    void setNleExportPremiere(bool value);
    void setNleExportResolve(bool value);
    void setNleExportFinalCut(bool value);
    void setNleExportSoMe(bool value);
    void setControlAPIEnabled(bool value);
    void setControlAPIPort(std::int64_t value);
    void setControlAPIAllowLAN(bool value);
    void setControlAPIToken(const QString& value);

    // In-place changes (append an id, edit one marker, change only the resolution): they
    // notify whether or not anything changed and write the whole new value.
    void editDeckLinkSourceIDs(const std::function<void(std::vector<std::int64_t>&)>& edit);
    void editQuality(const std::function<void(RecordingQuality&)>& edit);
    void editMarkerDefinitions(const std::function<void(std::vector<MarkerDefinition>&)>& edit);

signals:
    void sessionNameChanged();
    void codecChanged();
    void storagePathChanged();
    void appLanguageChanged();
    void useDemoSourcesChanged();
    void callEnabledChanged();
    void callHoldGuestsChanged();
    void callAutoCloseMinutesChanged();
    void callGuestVideoBehindMsChanged();
    void deckLinkSourceIDsChanged();
    void qualityChanged();
    void transitionStyleChanged();
    void fadeDurationChanged();
    void sourceTileMinWidthChanged();
    void soundboardTileInMultiviewChanged();
    void someClipPreSecondsChanged();
    void someClipPostSecondsChanged();
    void markerDefinitionsChanged();
    void nleExportPremiereChanged();
    void nleExportResolveChanged();
    void nleExportFinalCutChanged();
    void nleExportSoMeChanged();
    void controlAPIEnabledChanged();
    void controlAPIPortChanged();
    void controlAPIAllowLANChanged();
    void controlAPITokenChanged();

private:
    void load();
    void writeQuality();
    void writeMarkerDefinitions();

    UserDefaults& store_;
    QString sessionName_;
    VideoCodecOption codec_ = VideoCodecOption::h264;
    QString storagePath_;
    QString appLanguage_;
    bool useDemoSources_ = true;
    bool callEnabled_ = true;
    bool callHoldGuests_ = false;
    std::int64_t callAutoCloseMinutes_ = 0;
    std::int64_t callGuestVideoBehindMs_ = 0;
    std::vector<std::int64_t> deckLinkSourceIDs_;
    RecordingQuality quality_;
    TransitionStyle transitionStyle_ = TransitionStyle::cut;
    double fadeDuration_ = 0.5;
    double sourceTileMinWidth_ = 170;
    bool soundboardTileInMultiview_ = true;
    double someClipPreSeconds_ = 30;
    double someClipPostSeconds_ = 15;
    std::vector<MarkerDefinition> markerDefinitions_;
    bool nleExportPremiere_ = true;
    bool nleExportResolve_ = true;
    bool nleExportFinalCut_ = true;
    bool nleExportSoMe_ = true;
    bool controlAPIEnabled_ = true;
    std::int64_t controlAPIPort_ = 9720;
    bool controlAPIAllowLAN_ = false;
    QString controlAPIToken_;
};

} // namespace kb
