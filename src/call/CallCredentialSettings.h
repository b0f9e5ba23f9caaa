#pragma once

#include "call/CallCredential.h"

#include <optional>

namespace kb {

class UserDefaults;

// Where the call-service credential lives: three texts in the settings file (mode 0600).
// Every key contains "credential", so the support package leaves the keys out of its
// settings list and blanks their values wherever they would appear in its texts.
// Nothing in the application writes them; the operator (or whoever installs the
// account) does.
namespace CallCredentialSettings {

inline constexpr const char* kServerURLKey = "callCredentialServerURL";
inline constexpr const char* kAccountKeyKey = "callCredentialAccountKey";
inline constexpr const char* kDeviceIDKey = "callCredentialDeviceID";

// The credential of `store`; none unless the URL is an absolute http(s) address and the
// account key and device id are non-empty texts (surrounding blanks are not part of them).
std::optional<CallCredential> read(const UserDefaults& store);
void write(UserDefaults& store, const CallCredential& credential);

} // namespace CallCredentialSettings
} // namespace kb
