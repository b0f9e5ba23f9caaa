/*
 * Both functions look up fixed keys in the given UserDefaults on every call and keep no copy, so a
 * changed setting takes effect at the next call.
 */
#include "project/NLEExportSelection.h"

#include "platform/UserDefaults.h"

namespace kb {

NLEExportSelection NLEExportSelection::current(const UserDefaults& defaults)
{
    const auto flag = [&](const char* key) { return defaults.boolean(QString::fromLatin1(key)).value_or(true); };
    // The values fill the struct by position and must follow its declaration order.
    return {flag("nleExportPremiere"), flag("nleExportResolve"), flag("nleExportFinalCut"), flag("nleExportSoMe")};
}

SoMeClipLengths SoMeClipLengths::current(const UserDefaults& defaults)
{
    return fromStored(defaults.real(QStringLiteral("someClipPreSeconds")),
                      defaults.real(QStringLiteral("someClipPostSeconds")));
}

} // namespace kb
