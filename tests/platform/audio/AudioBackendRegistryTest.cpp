/*
 * Tests the choice of an audio backend through its visible results: a name list with probe
 * functions goes into the registry's choice, and an environment variable into its creation of a
 * system. The process-wide shared system is then replaced for a scope and restored. The ALSA
 * checks run against the real machine, so they have to hold with and without sound cards.
 */
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/audio/AudioSystemErrors.h"
#include "platform/audio/alsa/AlsaAudioSystem.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

bool yes() { return true; }
bool no() { return false; }
std::shared_ptr<AudioSystem> none() { return nullptr; }

TEST(AudioBackendRegistryTest, ChoosesTheRequestedElseTheFirstAvailable)
{
    const std::vector<AudioBackendDescriptor> noCards = {{"alsa", &no, &none}, {"virtual", &yes, &none}};
    const std::vector<AudioBackendDescriptor> cards = {{"alsa", &yes, &none}, {"virtual", &yes, &none}};
    struct Case {
        const char* requested;
        const std::vector<AudioBackendDescriptor>* candidates;
        const char* chosen;
    };
    // A requested name is trimmed and matched without regard to case, and it wins even when its
    // probe says no: " ALSA " on noCards still gives alsa. Only an unknown name such as "pulse"
    // falls back to the first candidate whose probe says yes.
    for (const auto& c : {Case{"", &noCards, "virtual"}, Case{"", &cards, "alsa"}, Case{"virtual", &cards, "virtual"},
                          Case{" ALSA ", &noCards, "alsa"}, Case{"pulse", &cards, "alsa"}, Case{"pulse", &noCards, "virtual"}})
        EXPECT_EQ(AudioBackendRegistry::choose(QString::fromLatin1(c.requested), *c.candidates), QString::fromLatin1(c.chosen))
            << c.requested;
    EXPECT_EQ(AudioBackendRegistry::backends().front().name, std::string("alsa"));
}

TEST(AudioBackendRegistryTest, SharedSystemFollowsTheEnvironment)
{
    qputenv("KESTRELBLOOM_AUDIO_BACKEND", "virtual");
    const auto made = AudioBackendRegistry::createFromEnvironment();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->backendName(), QStringLiteral("virtual"));
    const auto shared = AudioSystem::shared(); // made once, then kept
    EXPECT_EQ(AudioSystem::shared(), shared);
    {
        // The override lasts for this block; its destructor brings the earlier shared system back.
        AudioSystem::ScopedOverride installed(made);
        EXPECT_EQ(AudioSystem::shared(), made);
    }
    EXPECT_EQ(AudioSystem::shared(), shared);
    // Unlike choose, create has no fallback: an unknown name gives null.
    EXPECT_FALSE(AudioBackendRegistry::create(QStringLiteral("nonsense")));
}

// Without sound cards (CI) the ALSA backend lists nothing and fails cleanly; with cards
// every device has a stable UID and its widest channel count.
TEST(AudioBackendRegistryTest, AlsaBackendListsOrRefusesCleanly)
{
    AlsaAudioSystem alsa;
    for (auto scope : {AudioScope::input, AudioScope::output})
        for (const auto& d : alsa.devices(scope)) {
            EXPECT_TRUE(d.uid.startsWith(QStringLiteral("alsa:")));
            EXPECT_GT(d.channelCount, 0);
            EXPECT_EQ(alsa.device(d.id, scope)->uid, d.uid);
        }
    AudioInputRequest request;
    request.deviceId = 0x7fffffff;
    // Set so that the unknown device is the reason for the refusal, not a missing callback.
    request.onBuffer = [](const AudioInputBuffer&) {};
    const auto refused = alsa.openInput(request);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().code, AudioSystemErrors::deviceNotFound);
}

} // namespace
} // namespace kb
