/*
 * Checks how AppSettings loads from a UserDefaults store, replaces or limits values it cannot use,
 * and writes assignments back. Loading happens in the constructor, so a test first fills the
 * store, by its setters or by writing the JSON file itself, and then builds an AppSettings over
 * it. A second AppSettings over the same store plays the part of the next program start. Checks
 * look both at the getters and at the store, because a value corrected in memory is not
 * necessarily corrected on disk. Where a fallback must also be reported, logged() captures the Qt
 * messages sent during the load.
 */
#include "app/state/AppSettings.h"

#include "platform/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace kb {
namespace {

// GoogleTest builds a new fixture object for each test, so every TEST_F starts with its own empty
// directory and store, and no setting leaks from one test to the next.
class AppSettingsTest : public ::testing::Test {
protected:
    // Must be declared before the store: members are initialised in declaration order and the
    // store's path comes from this directory. Destruction runs the other way, so the store is gone
    // before the directory is removed.
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(QStringLiteral("settings.json"))};
};

TEST_F(AppSettingsTest, FreshStoreLoadsTheDefaultsAndSavesANewToken)
{
    AppSettings settings(store);
    EXPECT_EQ(settings.sessionName(), QStringLiteral("Session"));
    EXPECT_EQ(settings.codec(), VideoCodecOption::h264);
    EXPECT_EQ(settings.storagePath(), QStringLiteral("~/Videos/Kestrelbloom"));
    EXPECT_EQ(settings.appLanguage(), QStringLiteral("system"));
    EXPECT_TRUE(settings.useDemoSources());
    EXPECT_TRUE(settings.callEnabled());
    EXPECT_FALSE(settings.callHoldGuests());
    EXPECT_EQ(settings.callAutoCloseMinutes(), 0);
    EXPECT_TRUE(settings.deckLinkSourceIDs().empty());
    EXPECT_EQ(settings.quality(), RecordingQuality());
    EXPECT_EQ(settings.transitionStyle(), AppSettings::TransitionStyle::cut);
    // Exact comparison works here because 0.5 has an exact binary representation.
    EXPECT_EQ(settings.fadeDuration(), 0.5);
    EXPECT_EQ(settings.sourceTileMinWidth(), 170);
    EXPECT_EQ(settings.someClipPreSeconds(), 30);
    EXPECT_EQ(settings.someClipPostSeconds(), 15);
    EXPECT_EQ(settings.markerDefinitions(), MarkerDefinition::defaults());
    EXPECT_TRUE(settings.nleExportPremiere() && settings.nleExportResolve() && settings.nleExportFinalCut()
                && settings.nleExportSoMe());
    EXPECT_TRUE(settings.controlAPIEnabled());
    EXPECT_EQ(settings.controlAPIPort(), 9720);
    EXPECT_FALSE(settings.controlAPIAllowLAN());
    // The token is the exception among the defaults: it is generated during the load and written
    // to the store at once, so that the next start finds the same one.
    EXPECT_EQ(settings.controlAPIToken().size(), 20);
    EXPECT_EQ(store.string(QStringLiteral("controlAPIToken")), settings.controlAPIToken());
    EXPECT_FALSE(store.contains(QStringLiteral("sessionName"))); // defaults live in memory only

    // A second empty store must get another token, which rules out a constant built into the
    // program.
    QTemporaryDir other;
    UserDefaults otherStore(other.filePath(QStringLiteral("s.json")));
    EXPECT_NE(AppSettings(otherStore).controlAPIToken(), settings.controlAPIToken());
}

TEST_F(AppSettingsTest, LoadRules)
{
    // The stored value is kept as JSON so that one table can hold both numbers and a text.
    struct PortCase {
        nlohmann::json stored;
        std::int64_t loaded;
    };
    // The accepted range is 1024 to 65535 with both ends included; 1023 and 65536 are the nearest
    // values outside it. A port outside the range becomes 9720 rather than the nearest limit. The
    // text "9000" would be in range as a number, but it is not converted.
    for (const auto& c : {PortCase{1024, 1024}, PortCase{65535, 65535}, PortCase{1023, 9720}, PortCase{65536, 9720},
                          PortCase{0, 9720}, PortCase{-80, 9720}, PortCase{"9000", 9720}}) {
        // A new store for each case, so a value from the case before cannot be what is loaded.
        QTemporaryDir d;
        UserDefaults s(d.filePath(QStringLiteral("s.json")));
        // The setter follows the JSON type, so the text case reaches the loader as a text and not
        // as a number.
        if (c.stored.is_string())
            s.setString(QStringLiteral("controlAPIPort"), QString::fromStdString(c.stored.get<std::string>()));
        else
            s.setInteger(QStringLiteral("controlAPIPort"), c.stored.get<std::int64_t>());
        EXPECT_EQ(AppSettings(s).controlAPIPort(), c.loaded) << c.stored.dump();
    }

    // One unusable value for each of several keys, all loaded together below: a negative duration,
    // words in the wrong letter case, bytes that do not parse, and lists that are empty or hold
    // the wrong type.
    store.setReal(QStringLiteral("fadeDuration"), -1);
    store.setString(QStringLiteral("videoCodec"), QStringLiteral("hevc (h.265)"));
    store.setString(QStringLiteral("transitionStyle"), QStringLiteral("fade"));
    store.setData(QStringLiteral("recordingQuality"), "not json");
    store.setData(QStringLiteral("markerDefinitions"), "[]");
    // Number texts are not converted to IDs: {"12"} loads as an empty list, not as {12}.
    store.setStringList(QStringLiteral("deckLinkSourceIDs"), {QStringLiteral("12")});
    store.setString(QStringLiteral("controlAPIToken"), QString());
    store.setString(QStringLiteral("sessionName"), QString());
    AppSettings settings(store);
    EXPECT_EQ(settings.fadeDuration(), 0.5);
    EXPECT_EQ(settings.codec(), VideoCodecOption::h264);
    EXPECT_EQ(settings.transitionStyle(), AppSettings::TransitionStyle::cut);
    EXPECT_EQ(settings.quality(), RecordingQuality());
    EXPECT_EQ(store.data(QStringLiteral("recordingQuality")), QByteArray("not json")); // not repaired on disk
    EXPECT_EQ(settings.markerDefinitions(), MarkerDefinition::defaults());
    EXPECT_TRUE(settings.deckLinkSourceIDs().empty());
    EXPECT_EQ(settings.controlAPIToken(), QString()); // an empty token stays empty
    EXPECT_EQ(settings.sessionName(), QString());

    // The same keys again with values that are accepted. The codec and transition words differ
    // from the refused ones in letter case alone, so the match is case-sensitive. A duration of
    // 0.01 shows that small positive values are not raised to some larger minimum.
    store.setReal(QStringLiteral("fadeDuration"), 0.01);
    store.setString(QStringLiteral("videoCodec"), QStringLiteral("HEVC (H.265)"));
    store.setString(QStringLiteral("transitionStyle"), QStringLiteral("Fade"));
    // Negative IDs are legal and the order is kept.
    store.setIntegerList(QStringLiteral("deckLinkSourceIDs"), {7, -3});
    AppSettings again(store);
    EXPECT_EQ(again.fadeDuration(), 0.01);
    EXPECT_EQ(again.codec(), VideoCodecOption::hevc);
    // The stored word and the enumerator differ: "Fade" in the file is dissolve in the code.
    EXPECT_EQ(again.transitionStyle(), AppSettings::TransitionStyle::dissolve);
    EXPECT_EQ(again.deckLinkSourceIDs(), (std::vector<std::int64_t>{7, -3}));
}

// What the program logged while a function ran.
QStringList logged(const std::function<void()>& work)
{
    // Qt takes a plain function pointer as message handler, so the lambda below cannot capture
    // anything. It reaches the list through this static pointer instead. The pointer is shared by
    // all calls, so work must not call logged() itself: the inner call would leave it null for the
    // rest of the outer one.
    static QStringList* lines = nullptr;
    QStringList captured;
    lines = &captured;
    // The previous handler is kept for restoring and is not called meanwhile, so captured messages
    // do not reach the normal log output.
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        lines->append(text);
    });
    work();
    // The handler goes back before the pointer is cleared; in the other order a message in between
    // would be appended through a null pointer.
    qInstallMessageHandler(previous);
    lines = nullptr;
    return captured;
}

// A port the server cannot use is replaced at start, and the log says so (a stored port
// that was never there says nothing).
TEST_F(AppSettingsTest, AnOutOfRangePortIsLogged)
{
    EXPECT_TRUE(logged([&] { AppSettings settings(store); }).filter(QStringLiteral("Control-API-porten")).isEmpty());
    // 80 is a valid TCP port but lies below the lower limit of 1024.
    store.setInteger(QStringLiteral("controlAPIPort"), 80);
    std::int64_t loaded = 0;
    // The temporary AppSettings lives only inside the lambda, so the port is copied out for the
    // check after it.
    const QStringList lines = logged([&] { loaded = AppSettings(store).controlAPIPort(); });
    EXPECT_EQ(loaded, 9720);
    // filter() keeps the lines that contain the text, so this asks for exactly one line that names
    // the refused number.
    EXPECT_EQ(lines.filter(QStringLiteral("Control-API-porten 80")).size(), 1) << lines.join(u'\n').toStdString();
}

// Texts far longer than any real one (a file edited by hand or planted) load as their
// defaults instead of slowing every view that shows them; a token too long to be sent
// is replaced by a new one, as a missing one is. Texts at the limit load as stored.
TEST_F(AppSettingsTest, OverlongTextsLoadAsTheirDefaults)
{
    // One text setting: its key, the longest length accepted, the getter to read it by, and what
    // it loads as when too long. The getter is held as a std::function, which can be made straight
    // from a pointer to a member function.
    struct Case {
        const char* key;
        qsizetype limit;
        std::function<QString(const AppSettings&)> read;
        QString fallback;
    };
    const std::vector<Case> cases{
        {"sessionName", AppSettings::kMaxSessionNameLength, &AppSettings::sessionName, QStringLiteral("Session")},
        {"storagePath", AppSettings::kMaxStoragePathLength, &AppSettings::storagePath,
         QStringLiteral("~/Videos/Kestrelbloom")},
        {"appLanguage", AppSettings::kMaxAppLanguageLength, &AppSettings::appLanguage, QStringLiteral("system")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        // Exactly as many characters as the limit allows, which shows that the limit itself is
        // still accepted.
        const QString atLimit(c.limit, QLatin1Char('a'));
        store.setString(key, atLimit);
        // A new AppSettings is needed for each read, since the store is consulted when the object
        // is built.
        EXPECT_EQ(c.read(AppSettings(store)), atLimit);
        store.setString(key, QString(8 * 1024 * 1024, QLatin1Char('a')));
        EXPECT_EQ(c.read(AppSettings(store)), c.fallback);
    }

    // The token has no fixed default to fall back on, so the check is for a new one of 20
    // characters that has also replaced the long one in the store.
    store.setString(QStringLiteral("controlAPIToken"), QString(5 * 1024 * 1024, QLatin1Char('T')));
    const AppSettings settings(store);
    EXPECT_EQ(settings.controlAPIToken().size(), 20);
    EXPECT_EQ(store.string(QStringLiteral("controlAPIToken")), settings.controlAPIToken()) << "the new token is kept";
}

// Data values of the settings file, as a hand edit or a planted file leaves them: each
// that its bounds (which cannot see into the base64 text) or its decoding refuse gives
// its default and one log line; marker presets beyond what the Markers tab and menu can
// show are dropped, and the log says how many.
TEST(AppSettingsDataTest, DataOutsideItsBoundsOrUnreadableFallsBackAndIsLogged)
{
    // 100,000 opening and 100,000 closing brackets make the 200000 bytes named in the expected log
    // lines. The text is well-formed JSON, so depth and size are the grounds for refusing it, not
    // syntax.
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    QByteArray many = "[";
    // Each preset gets its own UUID, so duplicates play no part in the result. Names count from 1:
    // i = 8 gives "Marker 9", the last one expected to be kept.
    for (int i = 0; i < 1000; ++i)
        many += (i ? "," : "") + QStringLiteral(R"({"id":"%1","name":"Marker %2","color":"green"})")
                                      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
                                      .arg(i + 1)
                                      .toUtf8();
    many += "]";
    // Empty markers or quality mean that the key is left out of the file. The last field is a part
    // of the expected log line, not necessarily the whole of it.
    struct Case {
        const char* name;
        QByteArray markers;
        QByteArray quality;
        const char* logged;
    };
    // Each case spoils one of the two values and leaves the other out, so the one expected line
    // can only concern that value. In the last case nothing is malformed; 1000 presets less the 9
    // kept gives the 991 reported as dropped.
    const Case cases[] = {
        {"markers nested too deeply", deep, {},
         "Indstillingen markerDefinitions holder 200000 bytes data, der er for store eller indlejret for dybt"},
        {"quality nested too deeply", {}, deep,
         "Indstillingen recordingQuality holder 200000 bytes data, der er for store eller indlejret for dybt"},
        {"a marker without a colour", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Intro"}])", {},
         "De gemte markørdefinitioner bruges ikke (A marker preset has no known \"color\".)"},
        {"no markers", "[]", {}, "De gemte markørdefinitioner bruges ikke (listen er tom)"},
        {"a quality that is no JSON", {}, "{resolution", "Den gemte optagekvalitet kunne ikke læses"},
        {"1000 markers", many, {}, "De gemte markørdefinitioner er 1000; de første 9 bruges, og 991 droppes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The closing brace is left off on purpose: members are appended below and the brace is
        // added when the text is written. The session name is a sound value beside the bad one, to
        // show that one refused setting does not cost the others.
        QByteArray text = R"({"sessionName": "Show")";
        // Data values are stored as an object with one "$data" member holding base64. The bytes []
        // for the markers, for example, add , "markerDefinitions": {"$data": "W10="} to the text.
        for (const auto& [key, bytes] :
             {std::pair{"markerDefinitions", c.markers}, std::pair{"recordingQuality", c.quality}})
            if (!bytes.isEmpty())
                text += QByteArray(R"(, ")") + key + R"(": {"$data": ")" + bytes.toBase64() + "\"}";
        file.write(text + "}");
        // Closing flushes the buffered text to disk; the store below must find the whole file.
        file.close();

        UserDefaults store(path);
        // An optional lets the object be built inside the captured call, where the load logs, and
        // still be there for the checks afterwards.
        std::optional<AppSettings> settings;
        const QStringList lines = logged([&] { settings.emplace(store); });
        EXPECT_EQ(lines.filter(QString::fromUtf8(c.logged)).size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(settings->sessionName(), QStringLiteral("Show")) << "the file itself was used";
        EXPECT_EQ(settings->quality(), RecordingQuality());
        // Too many presets is the one case where the stored list is still used: it is cut, keeping
        // the first ones in their order. A refused list gives the defaults instead.
        if (c.markers == many) {
            ASSERT_EQ(settings->markerDefinitions().size(), AppSettings::kMaxMarkerDefinitions);
            EXPECT_EQ(settings->markerDefinitions().back().name, "Marker 9");
        } else {
            EXPECT_EQ(settings->markerDefinitions(), MarkerDefinition::defaults());
        }
    }
}

// Each setter writes to the store at once, with no separate save step, so the store can be read
// directly after an assignment.
TEST_F(AppSettingsTest, AssignmentsWriteThroughAndNotifyOnlyOnChange)
{
    AppSettings settings(store);
    QSignalSpy fade(&settings, &AppSettings::fadeDurationChanged);
    settings.setFadeDuration(0.5); // same value: written, not notified
    EXPECT_EQ(fade.count(), 0);
    EXPECT_EQ(store.real(QStringLiteral("fadeDuration")), 0.5);
    settings.setFadeDuration(1.25);
    EXPECT_EQ(fade.count(), 1);

    // The setter applies no range; that rule belongs to loading alone.
    settings.setControlAPIPort(80); // stored unchanged; the next start loads 9720
    EXPECT_EQ(store.integer(QStringLiteral("controlAPIPort")), 80);
    EXPECT_EQ(AppSettings(store).controlAPIPort(), 9720);

    // Enumerations are stored as their words, the same ones the loader matches exactly, not as
    // numbers.
    settings.setCodec(VideoCodecOption::proRes422LT);
    settings.setTransitionStyle(AppSettings::TransitionStyle::dissolve);
    EXPECT_EQ(store.string(QStringLiteral("videoCodec")), QStringLiteral("ProRes 422 LT"));
    EXPECT_EQ(store.string(QStringLiteral("transitionStyle")), QStringLiteral("Fade"));

    QSignalSpy quality(&settings, &AppSettings::qualityChanged);
    settings.editQuality([](RecordingQuality&) {}); // in place: notifies even without change
    EXPECT_EQ(quality.count(), 1);
    // Reading back through a new AppSettings shows that an edit made in place is also saved, not
    // merely announced.
    settings.editQuality([](RecordingQuality& q) { q.resolution = RecordingQuality::ResolutionOption::hd720; });
    EXPECT_EQ(AppSettings(store).quality().resolution, RecordingQuality::ResolutionOption::hd720);

    // The language choice has a second effect: it puts a list with "da" first under the preferred
    // languages key. The ASSERT guards the dereference on the next line.
    settings.setAppLanguage(QStringLiteral("da"));
    ASSERT_TRUE(store.array(AppSettings::preferredLanguagesKey()));
    EXPECT_EQ((*store.array(AppSettings::preferredLanguagesKey()))[0], "da");
    // Going back to "system" removes that key altogether instead of leaving an old or empty list
    // behind.
    settings.setAppLanguage(QStringLiteral("system"));
    EXPECT_FALSE(store.contains(AppSettings::preferredLanguagesKey()));
}

TEST_F(AppSettingsTest, MarkerListsLoadWholeOrNotAtAll)
{
    const QByteArray good = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Intro","color":"blue"}])";
    // The first preset is sound and the second lacks a colour. The result must be the defaults,
    // not a list with just "Intro" in it.
    const QByteArray missingColor = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Intro","color":"blue"},
                                        {"id":"7F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Outro"}])";
    // "Blue" against "blue" above: colour names are matched with their letter case.
    const QByteArray unknownColor = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Intro","color":"Blue"}])";
    store.setData(QStringLiteral("markerDefinitions"), good);
    ASSERT_EQ(AppSettings(store).markerDefinitions().size(), 1u);
    EXPECT_EQ(AppSettings(store).markerDefinitions()[0].name, "Intro");
    // The last two are valid JSON but still refused: an object is not a list, and an empty list
    // counts as no presets.
    for (const QByteArray& bad : {missingColor, unknownColor, QByteArray("{}"), QByteArray("[]")}) {
        store.setData(QStringLiteral("markerDefinitions"), bad);
        EXPECT_EQ(AppSettings(store).markerDefinitions(), MarkerDefinition::defaults()) << bad.toStdString();
    }
}

// Covers a text, a boolean, a number list, two structured values and a number, as each kind could
// compare or store in its own way.
TEST_F(AppSettingsTest, EqualAssignmentsOfEveryKindWriteWithoutNotifying)
{
    AppSettings settings(store);
    // The spies are attached after the load, so they count what the assignments below send and
    // nothing else.
    QSignalSpy anyChange(&settings, &AppSettings::sessionNameChanged);
    QSignalSpy demo(&settings, &AppSettings::useDemoSourcesChanged);
    QSignalSpy ids(&settings, &AppSettings::deckLinkSourceIDsChanged);
    QSignalSpy quality(&settings, &AppSettings::qualityChanged);
    QSignalSpy markers(&settings, &AppSettings::markerDefinitionsChanged);
    QSignalSpy port(&settings, &AppSettings::controlAPIPortChanged);
    // Assigning what the getter just returned makes the values equal by construction.
    settings.setSessionName(settings.sessionName());
    settings.setUseDemoSources(settings.useDemoSources());
    settings.setDeckLinkSourceIDs(settings.deckLinkSourceIDs());
    settings.setQuality(settings.quality());
    settings.setMarkerDefinitions(settings.markerDefinitions());
    settings.setControlAPIPort(settings.controlAPIPort());
    for (const QSignalSpy* spy : {&anyChange, &demo, &ids, &quality, &markers, &port})
        EXPECT_EQ(spy->count(), 0);
    // On a fresh store these defaults were in memory only, so finding them in the store proves
    // that an equal assignment is still written.
    EXPECT_EQ(store.string(QStringLiteral("sessionName")), QStringLiteral("Session"));
    EXPECT_EQ(store.boolean(QStringLiteral("useDemoSources")), true);
    // An empty list is stored as an empty array, which differs from the key being absent.
    EXPECT_EQ(store.array(QStringLiteral("deckLinkSourceIDs")), nlohmann::json::array_t{});
    EXPECT_TRUE(store.data(QStringLiteral("recordingQuality")));
    EXPECT_EQ(AppSettings(store).markerDefinitions(), settings.markerDefinitions()); // written, read back
    EXPECT_EQ(store.integerValue(QStringLiteral("controlAPIPort")), 9720);
}

// Numbers a hand edit can put in the file are held inside their fields' ranges when
// loaded, so nothing later converts 1e300 or -1e300 to an integer.
TEST(AppSettingsRangeTest, StoredNumbersAreHeldInTheirRanges)
{
    // The values expected after loading, one for each number put in the file.
    struct Loaded {
        double fade, tile, clipPre, clipPost;
        std::int64_t autoClose, behind, port;
        std::vector<std::int64_t> deckLinkIDs;
        double manualMbps;
    };
    // Numbers are given as JSON text and not as C++ values, so the file holds them exactly as
    // typed here, including ones that no 64-bit integer can hold.
    struct Case {
        const char* name;
        QByteArray numbers; // settings file members
        const char* manualMbps;
        Loaded loaded;
    };
    // In C++ converting a double outside the integer's range is undefined, so the IDs must be
    // limited first: 1e300 becomes kMax and -1e300 becomes kMin. 18446744073709551615 is 2^64 - 1,
    // also beyond kMax, and 5.9 loses its fraction and becomes 5.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Two rules show side by side. Some fields go to the nearest limit: -5 idle minutes load as 0,
    // and -5 Mbps as the smallest bitrate. Others take their default: a negative fade gives 0.5, a
    // clip length of 0 gives 15, and a port of 1e300 gives 9720.
    const Case cases[] = {
        {"astronomic",
         R"("fadeDuration":1e300,"sourceTileMinWidth":1e300,"someClipPreSeconds":1e300,"someClipPostSeconds":1e300,)"
         R"("callAutoCloseMinutes":18446744073709551615,"callGuestVideoBehindMs":9223372036854775807,)"
         R"("deckLinkSourceIDs":[1e300,-1e300,18446744073709551615,5.9],"controlAPIPort":1e300)",
         "1e300",
         {AppSettings::kMaxFadeDurationSeconds, AppSettings::kMaxSourceTileMinWidth, AppSettings::kMaxSoMeClipSeconds,
          AppSettings::kMaxSoMeClipSeconds, AppSettings::kMaxCallAutoCloseMinutes,
          AppSettings::kMaxCallGuestVideoBehindMs, 9720, {kMax, kMin, kMax, 5}, RecordingQuality::kMaxManualBitrateMbps}},
        {"negative",
         R"("fadeDuration":-1e300,"sourceTileMinWidth":-5,"someClipPreSeconds":-1,"someClipPostSeconds":0,)"
         R"("callAutoCloseMinutes":-5,"callGuestVideoBehindMs":-9223372036854775808,)"
         R"("deckLinkSourceIDs":[-9223372036854775808],"controlAPIPort":-1e300)",
         "-5",
         {0.5, 170, 30, 15, 0, -AppSettings::kMaxCallGuestVideoBehindMs, 9720, {kMin},
          RecordingQuality::kMinManualBitrateMbps}},
        {"in range, as stored",
         R"("fadeDuration":1000,"sourceTileMinWidth":240.5,"someClipPreSeconds":20,"someClipPostSeconds":10,)"
         R"("callAutoCloseMinutes":30,"callGuestVideoBehindMs":-100,"deckLinkSourceIDs":[7,-3],"controlAPIPort":9721)",
         "35.5",
         {1000, 240.5, 20, 10, 30, -100, 9721, {7, -3}, 35.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        // Resolution and frame rate are valid, which leaves the bitrate as the only thing to
        // correct in this value.
        const QByteArray quality = QByteArray(R"({"resolution":"720p","frameRate":"25 fps","manualBitrateMbps":)") +
                                   c.manualMbps + '}';
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{" + c.numbers + R"(,"recordingQuality":{"$data":")" + quality.toBase64() + "\"}}");
        file.close();

        UserDefaults store(path);
        // Without this check a file that failed to parse would look like a store with no settings,
        // and the mismatches below would point at the wrong cause.
        ASSERT_TRUE(store.contains(QStringLiteral("fadeDuration"))) << "the file must load";
        const AppSettings settings(store);
        EXPECT_EQ(settings.fadeDuration(), c.loaded.fade);
        EXPECT_EQ(settings.sourceTileMinWidth(), c.loaded.tile);
        EXPECT_EQ(settings.someClipPreSeconds(), c.loaded.clipPre);
        EXPECT_EQ(settings.someClipPostSeconds(), c.loaded.clipPost);
        EXPECT_EQ(settings.callAutoCloseMinutes(), c.loaded.autoClose);
        EXPECT_EQ(settings.callGuestVideoBehindMs(), c.loaded.behind);
        EXPECT_EQ(settings.controlAPIPort(), c.loaded.port);
        EXPECT_EQ(settings.deckLinkSourceIDs(), c.loaded.deckLinkIDs);
        EXPECT_EQ(settings.quality().manualBitrateMbps, c.loaded.manualMbps);
        // A bitrate out of range is corrected on its own; the rest of the stored quality is kept.
        EXPECT_EQ(settings.quality().resolution, RecordingQuality::ResolutionOption::hd720);
    }
}

TEST(AppSettingsTokenTest, TokensUseOnlyTheUnambiguousAlphabet)
{
    std::set<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        const QString token = AppSettings::generateControlToken();
        ASSERT_EQ(token.size(), 20);
        for (const QChar c : token) {
            // The capital letters without I, L and O are 23, and the digits 2 to 9 are 8, which
            // makes 31 characters.
            EXPECT_TRUE(QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789").contains(c)) << token.toStdString();
            seen.insert(c);
        }
    }
    // 200 tokens of 20 characters give 4000 draws, about 129 for each character if they are
    // equally likely, so a missing one points to a skewed or shortened choice and hardly to
    // chance.
    EXPECT_EQ(seen.size(), 31u); // every character turns up across 4000 draws
}

// These words are what settings files contain, so changing one would make files already written
// load as the default. The enumerator name "dissolve" and other letter cases give an empty result,
// which the loader turns into cut.
TEST(AppSettingsTransitionTest, RawValues)
{
    EXPECT_EQ(AppSettings::rawValue(AppSettings::TransitionStyle::cut), QStringLiteral("Cut"));
    EXPECT_EQ(AppSettings::rawValue(AppSettings::TransitionStyle::dissolve), QStringLiteral("Fade"));
    EXPECT_EQ(AppSettings::transitionStyleFromRawValue(QStringLiteral("Fade")), AppSettings::TransitionStyle::dissolve);
    EXPECT_FALSE(AppSettings::transitionStyleFromRawValue(QStringLiteral("dissolve")));
    EXPECT_FALSE(AppSettings::transitionStyleFromRawValue(QStringLiteral("FADE")));
}

} // namespace
} // namespace kb
