#include "project/quicktime/SoundDescription.h"

#include "project/quicktime/ByteReader.h"

namespace kb::QuickTime {

std::optional<std::uint32_t> uncompressedBytesPerFrame(const Box& stsd)
{
    ByteReader r(stsd.payload);
    r.skip(4); // version and flags
    if (r.u32() == 0)
        return std::nullopt;
    r.skip(4); // entry size
    const FourCC format = r.u32();
    r.skip(6 + 2); // reserved, data reference index
    const std::uint16_t version = r.u16();
    r.skip(2 + 4); // revision, vendor
    const std::uint16_t channels = r.u16();
    const std::uint16_t bitsPerSample = r.u16();
    r.skip(2 + 2 + 4); // compression id, packet size, sample rate
    if (!r.ok())
        return std::nullopt;

    // Bytes of one channel's sample, by the format's own definition.
    std::uint32_t width = 0;
    if (format == fourCC("in24"))
        width = 3;
    else if (format == fourCC("in32") || format == fourCC("fl32"))
        width = 4;
    else if (format == fourCC("fl64"))
        width = 8;
    else if (format == fourCC("twos") || format == fourCC("sowt") || format == fourCC("raw "))
        width = bitsPerSample / 8;
    else if (format != fourCC("lpcm"))
        return std::nullopt;

    std::optional<std::uint32_t> bytesPerFrame;
    if (version == 1) {
        r.skip(4 + 4); // samples per packet, bytes per packet
        bytesPerFrame = r.u32();
    } else if (version == 2) {
        r.skip(4 + 8 + 4 + 4 + 4 + 4); // struct size, rate, channels, constant, bits, flags
        const std::uint32_t bytesPerPacket = r.u32();
        const std::uint32_t framesPerPacket = r.u32();
        if (framesPerPacket == 1)
            bytesPerFrame = bytesPerPacket;
    } else if (version == 0 && width > 0) {
        bytesPerFrame = std::uint32_t(channels) * width;
    }
    if (!r.ok() || !bytesPerFrame || *bytesPerFrame == 0)
        return std::nullopt;
    if (format != fourCC("lpcm") && version == 2)
        return std::nullopt;
    return bytesPerFrame;
}

} // namespace kb::QuickTime
