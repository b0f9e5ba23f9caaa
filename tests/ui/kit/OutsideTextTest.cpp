// Texts from outside the studio shown as they are: no mnemonics or shortcut columns in
// menus, no markup in tooltips.

#include "ui/kit/OutsideText.h"

#include <QAction>
#include <QMenu>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(OutsideTextTest, MenuEntriesKeepAmpersandsAndStayOnOneColumn)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("A&B"), QStringLiteral("A&&B")},
        {QStringLiteral("&&"), QStringLiteral("&&&&")},
        {QStringLiteral("Cam\t2"), QStringLiteral("Cam 2")},
        {QStringLiteral("Two\nlines\r"), QStringLiteral("Two lines ")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
        {QString(), QString()},
    };
    for (const auto& [text, entry] : cases)
        EXPECT_EQ(OutsideText::menuEntry(text), entry) << qPrintable(text);
    // What a menu makes of it: the text as given, no mnemonic.
    QMenu menu;
    QAction* action = menu.addAction(OutsideText::menuEntry(QStringLiteral("A&B")));
    EXPECT_EQ(action->iconText(), QStringLiteral("A&B"));
}

TEST(OutsideTextTest, TooltipsAreNeverMarkup)
{
    const QString tip = OutsideText::tooltip(QStringLiteral("<b>x</b> & y"));
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    QTextDocument document;
    document.setHtml(tip);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("<b>x</b> & y"));
    EXPECT_TRUE(OutsideText::tooltip(QString()).isEmpty());
}

} // namespace
} // namespace kb
