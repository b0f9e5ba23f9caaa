#pragma once

// The test controls of the fake DeckLink driver (libDeckLinkAPI.so built by this project),
// looked up with dlsym next to the driver's entry points.
//
// The fake's cards are scripted in JSON (see README.md beside this file). A script comes
// from the environment variable KESTRELBLOOM_FAKE_DECKLINK (JSON text, or the path of a
// JSON file) when the library is first used, or from kbFakeDeckLinkConfigure().
//
// Cards are addressed by their persistent id ("id"); the first card with the id counts.

#include <cstdint>

extern "C" {

// Replaces the whole script: the cards present go without notices, the new ones are
// present. 0 on success, -1 when the JSON does not parse.
using KbFakeDeckLinkConfigure = int (*)(const char* json);
// A card arrives or leaves; installed discovery callbacks hear of it on the fake's
// notification thread. 0 on success, -1 for bad JSON or an unknown id.
using KbFakeDeckLinkPlug = int (*)(const char* cardJson);
using KbFakeDeckLinkUnplug = int (*)(std::int64_t id);
// Blocks until every notice posted so far has been delivered.
using KbFakeDeckLinkDrainNotifications = void (*)();
// Delivers the card's next `events` input events (frames, frames without signal, format
// changes) synchronously on the calling thread, as the capture thread would. Returns how
// many were delivered: 0 when the card's streams are not running or it has no callback.
using KbFakeDeckLinkStep = int (*)(std::int64_t id, int events);
// The last pixel format and mode passed to EnableVideoInput, and how often it was called.
using KbFakeDeckLinkInputState = int (*)(std::int64_t id, std::uint32_t* pixelFormat, std::uint32_t* mode,
                                         int* enableCount);
// The mode of the card's last successful output enable, how many enables succeeded, and
// whether the output is enabled now; 0, or -1 for an unknown id.
using KbFakeDeckLinkOutputState = int (*)(std::int64_t id, std::uint32_t* mode, int* enableCount, bool* enabled);
// How many frames the card's output showed, and a copy of the last one (up to `capacity`
// bytes); returns the count, or -1 for an unknown id.
using KbFakeDeckLinkDisplayed = long (*)(std::int64_t id, std::uint8_t* bytes, long capacity, long* width,
                                         long* height, long* rowBytes, std::uint32_t* pixelFormat);
// Objects of the fake alive now (cards excluded), for leak checks.
using KbFakeDeckLinkLiveObjects = long (*)();
}

namespace kb::fakedecklink {
inline constexpr const char* kConfigure = "kbFakeDeckLinkConfigure";
inline constexpr const char* kPlug = "kbFakeDeckLinkPlug";
inline constexpr const char* kUnplug = "kbFakeDeckLinkUnplug";
inline constexpr const char* kDrainNotifications = "kbFakeDeckLinkDrainNotifications";
inline constexpr const char* kStep = "kbFakeDeckLinkStep";
inline constexpr const char* kInputState = "kbFakeDeckLinkInputState";
inline constexpr const char* kOutputState = "kbFakeDeckLinkOutputState";
inline constexpr const char* kDisplayed = "kbFakeDeckLinkDisplayed";
inline constexpr const char* kLiveObjects = "kbFakeDeckLinkLiveObjects";
inline constexpr const char* kScriptVariable = "KESTRELBLOOM_FAKE_DECKLINK";
} // namespace kb::fakedecklink
