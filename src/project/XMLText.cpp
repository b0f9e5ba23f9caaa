/*
 * Prepares text for XML documents by escaping it byte by byte and by turning paths into file URLs.
 * The URL builder leaves "&" as it is, so its result still has to pass through the escaper before
 * it goes into a document.
 */
#include "project/XMLText.h"

#include <system_error>

namespace kb::XMLText {

void appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as
            // negative and be dropped.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
            break;
        }
    }
}

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::string fileURL(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Failure is reported through the error code, and the path is then used as given.
    if (error)
        absolute = path;
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/";
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string& text = absolute.native();
    std::string url = "file://";
    url.reserve(url.size() + text.size() + 16);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                           || kKept.find(c) != std::string_view::npos;
        if (plain) {
            url += c;
        } else {
            // Multi-byte characters are encoded one byte at a time: "é" (C3 A9) becomes "%C3%A9",
            // and a space "%20".
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

} // namespace kb::XMLText
