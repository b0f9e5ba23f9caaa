#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Text placed into the editor project documents (interchange XML and FCPXML).
namespace kb::XMLText {

// `text` for element content and attribute values: "&", "<", ">" and '"' become entity
// references (an apostrophe stays, as the editors expect), and the C0 control
// characters other than tab are dropped, since XML 1.0 cannot carry them and a line
// break would split the one-element-per-line layout.
std::string escaped(std::string_view text);
void appendEscaped(std::string& out, std::string_view text);

// The absolute "file:///…" URL of `path` (made absolute against the working folder
// when relative), with every byte outside the URL path characters (letters, digits,
// "-._~!$&'()*+,;=:@/") percent-encoded with upper-case hex digits. Not XML-escaped.
std::string fileURL(const std::filesystem::path& path);

} // namespace kb::XMLText
