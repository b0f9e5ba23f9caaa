/*
 * Keeps the application's settings in memory and mirrors them in a UserDefaults store. The
 * constructor calls load(), which fills the fields without signals and puts a default or a limit
 * in place of what is missing or unusable. After that the setters write to the store even when
 * nothing changed but signal only a change, while the edit methods change a field in place, write
 * it and signal regardless. The form written under a key must stay the one load() reads back, or
 * the saved value is lost at the next start.
 */
#include "app/state/AppSettings.h"

#include "log/Log.h"
#include "platform/UserDefaults.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kb {
namespace {

// I, L, O, 0 and 1 are left out, as they are easily mistaken for each other when a token is read
// or typed by hand.
constexpr char kTokenAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// Counts the characters without the terminating zero, which sizeof would include. It must change
// together with the alphabet, and so must the multiple used in generateControlToken().
constexpr int kTokenAlphabetSize = 31;
// 20 characters of 31 kinds give about 99 bits of randomness.
constexpr int kTokenLength = 20;

// These are the names under which values lie in users' stores. Renaming one makes the stored value
// unreachable, and load() then gives the default.
const QString kSessionName = QStringLiteral("sessionName");
const QString kVideoCodec = QStringLiteral("videoCodec");
const QString kStoragePath = QStringLiteral("storagePath");
const QString kAppLanguage = QStringLiteral("appLanguage");
const QString kUseDemoSources = QStringLiteral("useDemoSources");
const QString kCallEnabled = QStringLiteral("callEnabled");
const QString kCallHoldGuests = QStringLiteral("callHoldGuests");
const QString kCallAutoCloseMinutes = QStringLiteral("callAutoCloseMinutes");
const QString kCallGuestVideoBehindMs = QStringLiteral("callGuestVideoBehindMs");
const QString kDeckLinkSourceIDs = QStringLiteral("deckLinkSourceIDs");
const QString kRecordingQuality = QStringLiteral("recordingQuality");
const QString kTransitionStyle = QStringLiteral("transitionStyle");
const QString kFadeDuration = QStringLiteral("fadeDuration");
const QString kSourceTileMinWidth = QStringLiteral("sourceTileMinWidth");
const QString kSoundboardTileInMultiview = QStringLiteral("soundboardTileInMultiview");
const QString kSomeClipPreSeconds = QStringLiteral("someClipPreSeconds");
const QString kSomeClipPostSeconds = QStringLiteral("someClipPostSeconds");
const QString kMarkerDefinitions = QStringLiteral("markerDefinitions");
const QString kNleExportPremiere = QStringLiteral("nleExportPremiere");
const QString kNleExportResolve = QStringLiteral("nleExportResolve");
const QString kNleExportFinalCut = QStringLiteral("nleExportFinalCut");
const QString kNleExportSoMe = QStringLiteral("nleExportSoMe");
const QString kControlAPIEnabled = QStringLiteral("controlAPIEnabled");
const QString kControlAPIPort = QStringLiteral("controlAPIPort");
const QString kControlAPIAllowLAN = QStringLiteral("controlAPIAllowLAN");
const QString kControlAPIToken = QStringLiteral("controlAPIToken");

// One random byte from the kernel's CSPRNG; blocks only until the pool is seeded at boot.
std::uint8_t secureRandomByte()
{
    std::uint8_t byte = 0;
    // Anything but exactly one byte is tried again, so `byte` is never returned with its initial
    // zero in place of a random value.
    while (::getrandom(&byte, 1, 0) != 1) {
        if (errno != EINTR)
            errno = 0; // retry: there is no insecure fallback
    }
    return byte;
}

// A positive stored value up to `max` (larger ones give `max`), else the fallback.
double positiveOr(double value, double fallback, double max)
{
    // NaN fails the comparison and gives the fallback, as zero and negatives do; infinity gives
    // `max`.
    return value > 0 ? std::min(value, max) : fallback;
}

// A stored number as a 64-bit integer; reals beyond the range give its ends.
std::int64_t integerOf(const nlohmann::json& number)
{
    // nlohmann's is_number_integer() also holds for unsigned numbers, and those above INT64_MAX
    // would turn negative in a plain conversion, so they are capped first.
    if (number.is_number_integer())
        return number.is_number_unsigned() && number.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                   ? INT64_MAX
                   : number.get<std::int64_t>();
    const double real = number.get<double>();
    // Written as negations so that NaN, which fails both comparisons, ends here rather than in the
    // cast. The bounds lie just inside the 64-bit range of about ±9.223e18, because casting a real
    // outside it is undefined.
    if (!(real > -9.2e18))
        return INT64_MIN;
    if (!(real < 9.2e18))
        return INT64_MAX;
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(real);
}

// The stored text under `key` when it is text of at most `maxLength` characters; a longer
// one is logged and read as absent.
std::optional<QString> boundedText(const UserDefaults& store, const QString& key, qsizetype maxLength)
{
    auto text = store.string(key);
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two. Text of exactly `maxLength` is accepted.
    if (text && text->size() > maxLength) {
        // Logs the key and the lengths but not the text, since the control token is read through
        // here too.
        qCWarning(Log::app, "Indstillingen %s er %lld tegn lang (højst %lld) og bruges ikke", qUtf8Printable(key),
                  static_cast<long long>(text->size()), static_cast<long long>(maxLength));
        return std::nullopt;
    }
    return text;
}

} // namespace

AppSettings::AppSettings(UserDefaults& store, QObject* parent)
    : QObject(parent)
    , store_(store)
{
    // Loading in the constructor means the fields hold usable values before anyone can read them
    // or connect to a signal.
    load();
}

QString AppSettings::generateControlToken()
{
    QString token;
    token.reserve(kTokenLength);
    while (token.size() < kTokenLength) {
        // 248 = 8 × 31: bytes from 248 up would favour the first characters, so draw again.
        const std::uint8_t byte = secureRandomByte();
        // 248 to 255 are drawn again, on average one byte in 32. Of the accepted ones 0 gives A,
        // 31 gives A again and 247 gives 9, so each character has exactly 8 bytes leading to it;
        // without the test the first eight would have 9.
        if (byte < 8 * kTokenAlphabetSize)
            token.append(QLatin1Char(kTokenAlphabet[byte % kTokenAlphabetSize]));
    }
    return token;
}

QString AppSettings::rawValue(TransitionStyle style)
{
    // The stored word for dissolve is "Fade", not the enumerator's name. load() and
    // transitionStyleFromRawValue() compare with the same words, so all three must change
    // together.
    return style == TransitionStyle::dissolve ? QStringLiteral("Fade") : QStringLiteral("Cut");
}

std::optional<AppSettings::TransitionStyle> AppSettings::transitionStyleFromRawValue(const QString& raw)
{
    // The match is exact and case-sensitive: "fade" gives no value. Choosing a default is left to
    // the caller.
    if (raw == QLatin1String("Cut"))
        return TransitionStyle::cut;
    if (raw == QLatin1String("Fade"))
        return TransitionStyle::dissolve;
    return std::nullopt;
}

QString AppSettings::preferredLanguagesKey()
{
    return QStringLiteral("preferredLanguages");
}

// Assigns the fields directly, so no signal is emitted. Defaults and corrected values stay in
// memory and are not written back; the control token is the exception, as a new one has to be
// kept.
void AppSettings::load()
{
    sessionName_ = boundedText(store_, kSessionName, kMaxSessionNameLength).value_or(QStringLiteral("Session"));
    // The outer value_or() covers text that is no known codec, which then gives h264.
    codec_ = videoCodecOptionFromRawValue(store_.string(kVideoCodec).value_or(QString())).value_or(VideoCodecOption::h264);
    // The tilde is kept as plain text here; the field holds the path in its unexpanded form.
    storagePath_ = boundedText(store_, kStoragePath, kMaxStoragePathLength).value_or(QStringLiteral("~/Videos/Kestrelbloom"));
    appLanguage_ = boundedText(store_, kAppLanguage, kMaxAppLanguageLength).value_or(QStringLiteral("system"));
    // The optional tells a stored false from a missing value. Without it, a setting that is on by
    // default could not stay switched off after a restart.
    useDemoSources_ = store_.boolean(kUseDemoSources).value_or(true);
    callEnabled_ = store_.boolean(kCallEnabled).value_or(true);
    callHoldGuests_ = store_.boolean(kCallHoldGuests).value_or(false);
    // Zero or less never closes the call: a negative value loads as 0.
    callAutoCloseMinutes_ = std::clamp<std::int64_t>(store_.integerValue(kCallAutoCloseMinutes).value_or(0), 0,
                                                     kMaxCallAutoCloseMinutes);
    // Here the sign is kept, unlike the minutes above: the limit applies equally in both
    // directions, and a missing value gives 0.
    callGuestVideoBehindMs_ = std::clamp<std::int64_t>(store_.integerValue(kCallGuestVideoBehindMs).value_or(0),
                                                       -kMaxCallGuestVideoBehindMs, kMaxCallGuestVideoBehindMs);

    deckLinkSourceIDs_.clear();
    if (const auto list = store_.array(kDeckLinkSourceIDs)) {
        std::vector<std::int64_t> ids;
        // The list is taken whole or not at all: [1, "x", 3] gives an empty list, not 1 and 3, so
        // a damaged entry does not leave a partial selection.
        bool allNumbers = true;
        for (const auto& element : *list) {
            if (!element.is_number()) {
                allNumbers = false;
                break;
            }
            ids.push_back(integerOf(element));
        }
        if (allNumbers)
            deckLinkSourceIDs_ = std::move(ids);
    }

    // Set first, so that missing or unreadable data leaves the default quality in force. Missing
    // data is normal and is not logged.
    quality_ = RecordingQuality();
    if (const auto data = store_.data(kRecordingQuality)) {
        // The last argument turns exceptions off: malformed JSON comes back as a discarded value,
        // which is tested below before fromJson() sees it.
        const auto json = nlohmann::json::parse(data->constData(), data->constData() + data->size(), nullptr, false);
        if (const auto stored = json.is_discarded() ? std::nullopt : RecordingQuality::fromJson(json))
            quality_ = *stored;
        else
            qCWarning(Log::app, "Den gemte optagekvalitet kunne ikke læses; automatisk kvalitet gælder");
    }

    // An absent optional never equals a text, so a missing style gives a cut, as does anything
    // other than exactly "Fade".
    transitionStyle_ = store_.string(kTransitionStyle) == QStringLiteral("Fade") ? TransitionStyle::dissolve
                                                                                   : TransitionStyle::cut;
    // A stored 0 or negative duration gives 0.5 s, and one above the limit gives the limit. This
    // keeps the divisor in a fade's progress above zero for loaded values.
    fadeDuration_ = positiveOr(store_.real(kFadeDuration), 0.5, kMaxFadeDurationSeconds);
    sourceTileMinWidth_ = positiveOr(store_.real(kSourceTileMinWidth), 170, kMaxSourceTileMinWidth);
    soundboardTileInMultiview_ = store_.boolean(kSoundboardTileInMultiview).value_or(true);
    someClipPreSeconds_ = positiveOr(store_.real(kSomeClipPreSeconds), 30, kMaxSoMeClipSeconds);
    someClipPostSeconds_ = positiveOr(store_.real(kSomeClipPostSeconds), 15, kMaxSoMeClipSeconds);

    // Needs a name of its own: the string_view passed below points into these bytes, which must
    // live until the list has been read. Missing data is passed as nullopt, so it can be told from
    // data that is present but empty.
    const auto storedMarkers = store_.data(kMarkerDefinitions);
    markerDefinitions_ = MarkerDefinition::listFromStored(
        storedMarkers ? std::optional(std::string_view(storedMarkers->constData(), std::size_t(storedMarkers->size())))
                      : std::nullopt,
        kMaxMarkerDefinitions);

    nleExportPremiere_ = store_.boolean(kNleExportPremiere).value_or(true);
    nleExportResolve_ = store_.boolean(kNleExportResolve).value_or(true);
    nleExportFinalCut_ = store_.boolean(kNleExportFinalCut).value_or(true);
    nleExportSoMe_ = store_.boolean(kNleExportSoMe).value_or(true);
    controlAPIEnabled_ = store_.boolean(kControlAPIEnabled).value_or(true);
    const std::int64_t port = store_.integer(kControlAPIPort);
    // Ports below 1024 are normally reserved for privileged processes on Linux, and 65535 is the
    // highest there is. A stored 80 therefore gives 9720, while 1024 is kept.
    controlAPIPort_ = port >= 1024 && port <= 65535 ? port : 9720;
    // The contains() test keeps a missing port from being logged as a bad one. An unusable stored
    // port is left in the store, so the warning returns at each load until a setter overwrites it.
    if (controlAPIPort_ != port && store_.contains(kControlAPIPort))
        qCWarning(Log::app, "Control-API-porten %lld ligger uden for 1024–65535; bruger %lld",
                  static_cast<long long>(port), static_cast<long long>(controlAPIPort_));
    // Off unless stored otherwise, unlike the API itself, which is on by default: access from the
    // local network has to be chosen.
    controlAPIAllowLAN_ = store_.boolean(kControlAPIAllowLAN).value_or(false);

    // A token too long to be sent in one control message could never be used: it is
    // replaced as a missing one is.
    if (const auto token = boundedText(store_, kControlAPIToken, kMaxControlTokenLength)) {
        controlAPIToken_ = *token;
    } else {
        controlAPIToken_ = generateControlToken();
        // Saved at once so that the next start finds the same token; otherwise clients would have
        // to be given a new one each time.
        store_.setString(kControlAPIToken, controlAPIToken_);
    }
}

// Writes, then assigns and notifies when the value changed.
#define KB_ASSIGN(field, value, write, signal) \
    do {                                       \
        write;                                 \
        if ((field) == (value))                \
            return;                            \
        (field) = (value);                     \
        emit signal();                         \
    } while (false)

// The write comes before the comparison, so setting the value already in memory still repairs a
// store that differs. After a stored port of 80 was loaded as 9720, setting 9720 writes it without
// a signal. The macro's `return` leaves the whole setter, so code placed after it would not run
// when the value is unchanged. The field is assigned before the signal, so receivers read the new
// value.
void AppSettings::setSessionName(const QString& v) { KB_ASSIGN(sessionName_, v, store_.setString(kSessionName, v), sessionNameChanged); }
// kb:: is needed: inside the class, the static AppSettings::rawValue() for transition styles hides
// the namespace's function for codecs.
void AppSettings::setCodec(VideoCodecOption v) { KB_ASSIGN(codec_, v, store_.setString(kVideoCodec, kb::rawValue(v)), codecChanged); }
void AppSettings::setStoragePath(const QString& v) { KB_ASSIGN(storagePath_, v, store_.setString(kStoragePath, v), storagePathChanged); }
void AppSettings::setUseDemoSources(bool v) { KB_ASSIGN(useDemoSources_, v, store_.setBoolean(kUseDemoSources, v), useDemoSourcesChanged); }
void AppSettings::setCallEnabled(bool v) { KB_ASSIGN(callEnabled_, v, store_.setBoolean(kCallEnabled, v), callEnabledChanged); }
void AppSettings::setCallHoldGuests(bool v) { KB_ASSIGN(callHoldGuests_, v, store_.setBoolean(kCallHoldGuests, v), callHoldGuestsChanged); }
void AppSettings::setCallAutoCloseMinutes(std::int64_t v) { KB_ASSIGN(callAutoCloseMinutes_, v, store_.setInteger(kCallAutoCloseMinutes, v), callAutoCloseMinutesChanged); }
void AppSettings::setCallGuestVideoBehindMs(std::int64_t v) { KB_ASSIGN(callGuestVideoBehindMs_, v, store_.setInteger(kCallGuestVideoBehindMs, v), callGuestVideoBehindMsChanged); }
// Vectors compare element by element, so the same IDs in another order count as a change.
void AppSettings::setDeckLinkSourceIDs(const std::vector<std::int64_t>& v) { KB_ASSIGN(deckLinkSourceIDs_, v, store_.setIntegerList(kDeckLinkSourceIDs, v), deckLinkSourceIDsChanged); }
void AppSettings::setTransitionStyle(TransitionStyle v) { KB_ASSIGN(transitionStyle_, v, store_.setString(kTransitionStyle, rawValue(v)), transitionStyleChanged); }
void AppSettings::setFadeDuration(double v) { KB_ASSIGN(fadeDuration_, v, store_.setReal(kFadeDuration, v), fadeDurationChanged); }
void AppSettings::setSourceTileMinWidth(double v) { KB_ASSIGN(sourceTileMinWidth_, v, store_.setReal(kSourceTileMinWidth, v), sourceTileMinWidthChanged); }
void AppSettings::setSoundboardTileInMultiview(bool v) { KB_ASSIGN(soundboardTileInMultiview_, v, store_.setBoolean(kSoundboardTileInMultiview, v), soundboardTileInMultiviewChanged); }
void AppSettings::setSomeClipPreSeconds(double v) { KB_ASSIGN(someClipPreSeconds_, v, store_.setReal(kSomeClipPreSeconds, v), someClipPreSecondsChanged); }
void AppSettings::setSomeClipPostSeconds(double v) { KB_ASSIGN(someClipPostSeconds_, v, store_.setReal(kSomeClipPostSeconds, v), someClipPostSecondsChanged); }
void AppSettings::setNleExportPremiere(bool v) { KB_ASSIGN(nleExportPremiere_, v, store_.setBoolean(kNleExportPremiere, v), nleExportPremiereChanged); }
void AppSettings::setNleExportResolve(bool v) { KB_ASSIGN(nleExportResolve_, v, store_.setBoolean(kNleExportResolve, v), nleExportResolveChanged); }
void AppSettings::setNleExportFinalCut(bool v) { KB_ASSIGN(nleExportFinalCut_, v, store_.setBoolean(kNleExportFinalCut, v), nleExportFinalCutChanged); }
void AppSettings::setNleExportSoMe(bool v) { KB_ASSIGN(nleExportSoMe_, v, store_.setBoolean(kNleExportSoMe, v), nleExportSoMeChanged); }
void AppSettings::setControlAPIEnabled(bool v) { KB_ASSIGN(controlAPIEnabled_, v, store_.setBoolean(kControlAPIEnabled, v), controlAPIEnabledChanged); }
void AppSettings::setControlAPIPort(std::int64_t v) { KB_ASSIGN(controlAPIPort_, v, store_.setInteger(kControlAPIPort, v), controlAPIPortChanged); }
void AppSettings::setControlAPIAllowLAN(bool v) { KB_ASSIGN(controlAPIAllowLAN_, v, store_.setBoolean(kControlAPIAllowLAN, v), controlAPIAllowLANChanged); }
void AppSettings::setControlAPIToken(const QString& v) { KB_ASSIGN(controlAPIToken_, v, store_.setString(kControlAPIToken, v), controlAPITokenChanged); }

// Written out rather than through KB_ASSIGN because two keys belong to one setting. "da" stores
// "da" and the list ["da"]; "system" stores "system" and removes the list, so that no earlier
// choice lingers. Both happen even when the language is unchanged, which brings the two keys back
// in step.
void AppSettings::setAppLanguage(const QString& v)
{
    store_.setString(kAppLanguage, v);
    // The language reaches the interface at the next start through this key.
    if (v == QLatin1String("system"))
        store_.remove(preferredLanguagesKey());
    else
        store_.setStringList(preferredLanguagesKey(), {v});
    if (appLanguage_ == v)
        return;
    appLanguage_ = v;
    emit appLanguageChanged();
}

void AppSettings::writeQuality()
{
    // Stored as JSON bytes, the form load() parses. It serialises the field, so callers must
    // update quality_ first.
    const std::string json = quality_.toJson().dump();
    store_.setData(kRecordingQuality, QByteArray::fromStdString(json));
}

void AppSettings::writeMarkerDefinitions()
{
    // Also works from the field. encodeList() must write what listFromStored() can read in load().
    store_.setData(kMarkerDefinitions, QByteArray::fromStdString(MarkerDefinition::encodeList(markerDefinitions_)));
}

void AppSettings::setQuality(const RecordingQuality& v)
{
    // Compared before the assignment, since afterwards the two would be equal. The order differs
    // from KB_ASSIGN, where the write comes first: writeQuality() takes its data from the field,
    // so an earlier call would save the old quality.
    const bool changed = !(quality_ == v);
    quality_ = v;
    writeQuality();
    if (changed)
        emit qualityChanged();
}

void AppSettings::setMarkerDefinitions(const std::vector<MarkerDefinition>& v)
{
    // Same order as in setQuality(), for the same reason. A mere reordering of the markers counts
    // as a change and is signalled.
    const bool changed = markerDefinitions_ != v;
    markerDefinitions_ = v;
    writeMarkerDefinitions();
    if (changed)
        emit markerDefinitionsChanged();
}

// Lets a caller change part of the list without copying it out and setting it again. No comparison
// is made, so the signal comes even when `edit` changes nothing. An empty function throws before
// anything is written; if `edit` itself throws midway, its changes so far stay in memory, unsaved
// and unsignalled.
void AppSettings::editDeckLinkSourceIDs(const std::function<void(std::vector<std::int64_t>&)>& edit)
{
    edit(deckLinkSourceIDs_);
    store_.setIntegerList(kDeckLinkSourceIDs, deckLinkSourceIDs_);
    emit deckLinkSourceIDsChanged();
}

void AppSettings::editQuality(const std::function<void(RecordingQuality&)>& edit)
{
    // `edit` works on the live field, so it sees the current quality and its changes take hold
    // before the write and the signal.
    edit(quality_);
    writeQuality();
    emit qualityChanged();
}

void AppSettings::editMarkerDefinitions(const std::function<void(std::vector<MarkerDefinition>&)>& edit)
{
    // The list can grow, shrink or be reordered here; the whole of it is encoded and saved
    // afterwards, not just the part that changed.
    edit(markerDefinitions_);
    writeMarkerDefinitions();
    emit markerDefinitionsChanged();
}

} // namespace kb
