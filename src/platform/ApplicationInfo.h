#pragma once

#include <QString>

// The application's identity as the rest of the program reads it: what a bundle's
// information gives an application elsewhere, set here from the build.
namespace kb::ApplicationInfo {

// The version this program was built as: the build's project version ("0.1.0").
QString buildVersion();

// Gives the running application its name "Kestrelbloom", its organisation domain and its
// version (buildVersion()). Main thread, once the application object exists and before
// anything reads them.
void install();

// The running application's short version, as session records and summaries carry it:
// the version the application was given, or "?" when it was given none.
QString shortVersion();

} // namespace kb::ApplicationInfo
