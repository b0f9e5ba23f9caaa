#pragma once

#include "project/SessionManifest.h"

#include <filesystem>
#include <string>
#include <vector>

// Sessions on disk for the editor-project tests, and the outside checks of the documents
// written from them.
namespace kb::test {

// The show of the golden files: "Q&A <live>" at 25 fps, 30 s, zero at 10:00:00:00.
// Cameras "Cam A" and "Cam B" (1920 × 1080, first frames at the zero), the program
// movie, a stereo WAV "Host" whose first sample lies 0.5 s before the zero and a mono
// WAV "Guest" starting 0.02 s after it. Cuts: Cam A at 0 s, Cam B at 10 s with a 0.5 s
// fade, Cam A at 20 s. Markers "Intro" (green, 5 s) and "Guest, laughs" (red, 12.3456 s);
// a sync slate at 0.3 s.
SessionManifest goldenShow();

// Writes every file the record names into `folder`: movies as long as the record says
// (duration − first-frame offset, at the record's rate), WAV files likewise at the
// record's sample rate. Fails the calling test on error.
void createMedia(const SessionManifest& manifest, const std::filesystem::path& folder);

// The contents of tests/project/golden/<name>. With KB_UPDATE_GOLDEN=1 in the
// environment, `actual` is written there first, to refresh the files after a deliberate
// change of layout.
std::string golden(const std::string& name, const std::string& actual);

// `document` with every occurrence of the session folder's file URL replaced by
// "file:///SESSION", so documents written in different folders compare equal.
std::string withPortableFolder(const std::string& document, const std::filesystem::path& folder);

// xmllint's complaints about `document` (empty when it is well-formed XML); a note when
// xmllint cannot be run.
std::string xmllintErrors(const std::string& document);

// The local paths of every <pathurl> element and src="" attribute of `document`,
// XML-unescaped and percent-decoded.
std::vector<std::filesystem::path> mediaPaths(const std::string& document);

// The lines of `text`, split at line feeds (a final line feed gives no empty line).
std::vector<std::string> splitLines(const std::string& text);

// How often `needle` occurs in `text`.
std::size_t countOf(const std::string& text, const std::string& needle);

} // namespace kb::test
