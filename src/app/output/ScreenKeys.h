#pragma once

#include "app/output/ScreenProvider.h"

#include <QStringList>

#include <vector>

namespace kb {

// The keys under which the outputs know the connected screens: assignments are stored
// under them, the output menu and the control API offer them.
//
// A screen whose name no other connected screen has is keyed by its name alone, so stored
// assignments keep matching. Screens that share a name are keyed by the name followed, in
// parentheses, by the first of serial number, model and geometry ("1280x800+1280+0") that
// every one of them reports and no two of them share, else by their place among them
// ("screen (2)"). The keys are unique and come in the order of `screens`.
QStringList screenKeys(const std::vector<ScreenInfo>& screens);

} // namespace kb
