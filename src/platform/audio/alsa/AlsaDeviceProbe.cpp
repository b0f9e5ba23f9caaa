/*
 * Finds the PCM devices of every sound card and reads which channels, rates and sample layouts
 * each can run. enumerate() asks only the cards' control interfaces; probe() then opens one PCM by
 * the name enumerate() built and returns its capabilities. formatsOf() and preferredRate() turn
 * those into the values of a device description. Nothing here keeps state between calls.
 */
#include "platform/audio/alsa/AlsaDeviceProbe.h"

#include <alsa/asoundlib.h>

#include <algorithm>

namespace kb::alsa {
namespace {

// Only these rates are tested, so a device's other rates are not listed. The ascending order
// carries over into Capabilities::rates, and preferredRate() depends on it when it falls back to
// the first entry.
constexpr unsigned kStandardRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
// A driver that reports a larger maximum is treated as having 64 channels, and streams are then
// opened with that number.
constexpr int kMaxChannels = 64;

struct LayoutInfo {
    snd_pcm_format_t format;
    AudioBufferOps::SampleLayout layout;
    int bits;
    bool isFloat;
};
// Preference order when opening: the widest exact formats first.
constexpr LayoutInfo kLayouts[] = {
    {SND_PCM_FORMAT_FLOAT_LE, AudioBufferOps::SampleLayout::f32, 32, true},
    {SND_PCM_FORMAT_S32_LE, AudioBufferOps::SampleLayout::s32, 32, false},
    {SND_PCM_FORMAT_S24_LE, AudioBufferOps::SampleLayout::s24in32, 24, false},
    {SND_PCM_FORMAT_S24_3LE, AudioBufferOps::SampleLayout::s24packed, 24, false},
    {SND_PCM_FORMAT_S16_LE, AudioBufferOps::SampleLayout::s16, 16, false},
};

// Gives null for a layout without a row in the table; formatsOf() skips such a layout.
const LayoutInfo* infoOf(AudioBufferOps::SampleLayout layout)
{
    for (const auto& l : kLayouts)
        if (l.layout == layout)
            return &l;
    return nullptr;
}

} // namespace

std::vector<PcmDevice> enumerate()
{
    std::vector<PcmDevice> list;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        // The index is good enough to reach the card now, but it can change with the order of
        // plugging in. The UID and PCM name below therefore use the card's id.
        const QByteArray ctlName = QStringLiteral("hw:%1").arg(card).toLatin1();
        // A card that does not answer is skipped so that the others are still listed.
        if (snd_ctl_open(&ctl, ctlName.constData(), 0) < 0)
            continue;
        snd_ctl_card_info_t* cardInfo = nullptr;
        snd_ctl_card_info_alloca(&cardInfo);
        if (snd_ctl_card_info(ctl, cardInfo) < 0) {
            snd_ctl_close(ctl);
            continue;
        }
        const QString cardId = QString::fromUtf8(snd_ctl_card_info_get_id(cardInfo));
        const QString cardName = QString::fromUtf8(snd_ctl_card_info_get_name(cardInfo));
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            PcmDevice pcm;
            pcm.uid = QStringLiteral("alsa:%1:%2").arg(cardId).arg(device);
            pcm.pcmName = QStringLiteral("hw:CARD=%1,DEV=%2").arg(cardId).arg(device);
            QString pcmTitle;
            // A device without one of the directions returns an error for it, and that flag stays
            // false. The title comes from the first direction that has one, capture before
            // playback.
            for (auto stream : {SND_PCM_STREAM_CAPTURE, SND_PCM_STREAM_PLAYBACK}) {
                snd_pcm_info_t* info = nullptr;
                snd_pcm_info_alloca(&info);
                snd_pcm_info_set_device(info, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(info, 0);
                snd_pcm_info_set_stream(info, stream);
                if (snd_ctl_pcm_info(ctl, info) < 0)
                    continue;
                (stream == SND_PCM_STREAM_CAPTURE ? pcm.hasCapture : pcm.hasPlayback) = true;
                if (pcmTitle.isEmpty())
                    pcmTitle = QString::fromUtf8(snd_pcm_info_get_name(info));
            }
            pcm.name = pcmTitle.isEmpty() ? cardName : cardName + QStringLiteral(": ") + pcmTitle;
            if (pcm.hasCapture || pcm.hasPlayback)
                list.push_back(pcm);
        }
        snd_ctl_close(ctl);
    }
    return list;
}

std::vector<QString> cardIds()
{
    // Each entry joins the index and the card's name, so two cards of the same name count
    // separately. The texts serve only to be compared with an earlier list, as watchCards() does,
    // and are not the ids used in UIDs.
    std::vector<QString> ids;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* id = nullptr;
        if (snd_card_get_name(card, &id) == 0 && id) {
            ids.push_back(QStringLiteral("%1:%2").arg(card).arg(QString::fromUtf8(id)));
            free(id); // NOLINT(cppcoreguidelines-no-malloc): ALSA hands out malloc'ed text
        }
    }
    return ids;
}

std::optional<Capabilities> probe(const QString& pcmName, AudioScope scope)
{
    snd_pcm_t* pcm = nullptr;
    const QByteArray name = pcmName.toUtf8();
    const auto stream = scope == AudioScope::input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    // Non-blocking mode makes a PCM that is in use fail at once instead of waiting until it is
    // free.
    if (snd_pcm_open(&pcm, name.constData(), stream, SND_PCM_NONBLOCK) < 0)
        return std::nullopt;
    Capabilities caps;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) >= 0) {
        unsigned maxChannels = 0;
        if (snd_pcm_hw_params_get_channels_max(hw, &maxChannels) >= 0)
            caps.maxChannels = static_cast<int>(std::min<unsigned>(maxChannels, kMaxChannels));
        // The tests leave hw unchanged, so rates and formats are each checked on their own and not
        // in combination. Opening a stream can still refuse a listed pair.
        for (unsigned rate : kStandardRates)
            if (snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) == 0)
                caps.rates.push_back(rate);
        for (const auto& l : kLayouts)
            if (snd_pcm_hw_params_test_format(pcm, hw, l.format) == 0)
                caps.layouts.push_back(l.layout);
    }
    // Closed before returning because a stream opens the same PCM again right after its lookup.
    snd_pcm_close(pcm);
    if (caps.maxChannels <= 0 || caps.rates.empty() || caps.layouts.empty())
        return std::nullopt;
    return caps;
}

std::vector<AudioStreamFormat> formatsOf(const Capabilities& caps)
{
    std::vector<AudioStreamFormat> formats;
    for (double rate : caps.rates)
        for (auto layout : caps.layouts) {
            const auto* info = infoOf(layout);
            if (!info)
                continue;
            const AudioStreamFormat f{caps.maxChannels, rate, info->bits, info->isFloat};
            // Both 24-bit layouts describe the same format to callers, so the second is dropped.
            // With S32 and both S24 layouts at 44100 and 48000 Hz, six combinations give four
            // formats.
            if (std::find(formats.begin(), formats.end(), f) == formats.end())
                formats.push_back(f);
        }
    return formats;
}

double preferredRate(const std::vector<double>& rates)
{
    // Exact comparison works because the rates come from whole numbers in the table. From 32000,
    // 44100 and 96000 this picks 44100; from 8000 and 16000 it falls through to 8000.
    for (double wanted : {48000.0, 44100.0})
        if (std::find(rates.begin(), rates.end(), wanted) != rates.end())
            return wanted;
    return rates.empty() ? 0.0 : rates.front();
}

} // namespace kb::alsa
