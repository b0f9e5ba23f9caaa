/*
 * Derives the dark palette from a few base colours and gives it to the application together with
 * the studio's style.
 */
#include "ui/DarkAppearance.h"

#include "ui/StudioStyle.h"

#include <QApplication>

namespace kb::DarkAppearance {

QPalette palette()
{
    const QColor window(0x1e, 0x1f, 0x22);
    const QColor base(0x16, 0x17, 0x19);
    const QColor button(0x2b, 0x2d, 0x31);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor dimText(0x80, 0x82, 0x88);
    const QColor accent(0x3d, 0x8b, 0xfd);

    QPalette colours;
    colours.setColor(QPalette::Window, window);
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::Base, base);
    colours.setColor(QPalette::AlternateBase, window);
    colours.setColor(QPalette::ToolTipBase, button);
    colours.setColor(QPalette::ToolTipText, text);
    colours.setColor(QPalette::PlaceholderText, dimText);
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::Button, button);
    colours.setColor(QPalette::ButtonText, text);
    colours.setColor(QPalette::BrightText, QColor(0xff, 0x5a, 0x52));
    colours.setColor(QPalette::Highlight, accent);
    colours.setColor(QPalette::HighlightedText, Qt::white);
    colours.setColor(QPalette::Link, accent);
    // lighter(130) multiplies the colour's brightness by 1.3 and darker(120) divides it by 1.2:
    // the button's 49 becomes about 63 for Light and about 40 for Mid.
    colours.setColor(QPalette::Light, button.lighter(130));
    colours.setColor(QPalette::Midlight, button.lighter(115));
    colours.setColor(QPalette::Mid, button.darker(120));
    colours.setColor(QPalette::Dark, base.darker(120));
    colours.setColor(QPalette::Shadow, Qt::black);
    // Must follow the calls above: setColor() without a group writes all the groups and would
    // overwrite these disabled colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(QPalette::Disabled, role, dimText);
    return colours;
}

void apply(QApplication& application)
{
    // The application owns the style and deletes the one it replaces, so nothing here has to keep
    // or free it.
    application.setStyle(new StudioStyle);
    application.setPalette(palette());
    // The desktop's own file dialogs would bring its (often light) theme along.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

} // namespace kb::DarkAppearance
