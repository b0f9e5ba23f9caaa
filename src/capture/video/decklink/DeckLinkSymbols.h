#pragma once

namespace kb::DeckLinkSymbols {

// The driver's entry points, by the names this program looks them up under. None is
// required: a missing one makes its service "not available". The names are the
// documented ones; whether a real driver library exports them under exactly these names
// has not been checked (only the project's fake driver has been run), so this table is
// the one place to change them.
inline constexpr const char* kCreateIterator = "CreateDeckLinkIteratorInstance";
inline constexpr const char* kCreateDiscovery = "CreateDeckLinkDiscoveryInstance";
inline constexpr const char* kCreateAPIInformation = "CreateDeckLinkAPIInformationInstance";
inline constexpr const char* kCreateVideoConversion = "CreateVideoConversionInstance";

} // namespace kb::DeckLinkSymbols
