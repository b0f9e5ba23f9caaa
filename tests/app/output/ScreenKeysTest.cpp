// The keys the outputs know screens by: a screen's own name where it is unique, and what
// tells heads of one name apart where it is not.

#include "app/output/ScreenKeys.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// Only the name is required. Heads made without a geometry share one rectangle, so a case that
// gives none depends on names alone; the main-window flag is left at its default.
ScreenInfo head(const char* name, QRect geometry = {0, 0, 1920, 1080}, const char* serial = "",
                const char* model = "")
{
    return {QString::fromUtf8(name), geometry, QString::fromUtf8(serial), QString::fromUtf8(model)};
}

// Traits are tried as serial, model, geometry, then place, and one serves only if it is present
// and different on all heads of the name. With "A1" against an empty serial and "Dell" against an
// empty model, both are passed over for the geometry.
TEST(ScreenKeysTest, UniqueNamesStayAndSharedNamesGetTheFirstTraitThatTellsThemApart)
{
    struct Case {
        const char* what;
        std::vector<ScreenInfo> screens;
        QStringList expected;
    };
    // The heads have equal size and touch at x = 1280, so only the offset differs: 1280x800+0+0
    // against 1280x800+1280+0.
    const QRect left{0, 0, 1280, 800};
    const QRect right{1280, 0, 1280, 800};
    const Case cases[] = {
        {"unique names", {head("HDMI-1"), head("DP-2")}, {"HDMI-1", "DP-2"}},
        {"serial numbers, in the desktop's order",
         {head("screen", left, "A1"), head("HDMI-1"), head("screen", right, "B2")},
         {"screen (A1)", "HDMI-1", "screen (B2)"}},
        {"a shared serial: the model",
         {head("screen", left, "0", "Dell U2720Q"), head("screen", right, "0", "LG 27UK850")},
         {"screen (Dell U2720Q)", "screen (LG 27UK850)"}},
        {"one serial missing and one model: the geometry",
         {head("screen", left, "A1", "Dell"), head("screen", right, "", "")},
         {"screen (1280x800+0+0)", "screen (1280x800+1280+0)"}},
        {"separate X screens at one origin: the place",
         {head("screen", left), head("screen", left)},
         {"screen (1)", "screen (2)"}},
        {"a made key that is another screen's name gives way",
         {head("screen", left), head("screen", left), head("screen (2)")},
         {"screen (1)", "screen (2) (2)", "screen (2)"}},
        {"no screens", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screenKeys(c.screens), c.expected) << c.what;
}

} // namespace
} // namespace kb
