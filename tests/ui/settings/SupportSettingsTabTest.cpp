// The Support settings tab: what each package state shows and whether the buttons
// start a collection, "Copy" with the id alone, e-mail links whose subject cannot grow
// fields from the id, and links a desktop cannot open.

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "ui/settings/ContactLinks.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SupportSettingsTab.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Kind = AbstractSupportPackage::State::Kind;

// A package whose state the test sets; counts the flows the tab starts.
class ScriptedSupportPackage final : public AbstractSupportPackage {
public:
    // Only counts the call and leaves the state alone, so a click never turns the tab busy; the
    // state moves only when a test calls show().
    void collectAndUpload(const AppState&) override { ++uploads; }
    void collectAndSave(const AppState&) override { ++saves; }
    void show(Kind kind, const QString& detail = {}) { setState({kind, detail}); }
    int uploads = 0;
    int saves = 0;
};

class SupportSettingsTabTest : public testing::Test {
protected:
    // The order of these members matters: the tab is given references to the fixture's state and
    // to the package, so both must be built before it. Members are destroyed in reverse, which
    // takes the tab down first.
    test::StudioFixture fixture{test::StudioFixture::Options{false}};
    ScriptedSupportPackage package;
    SupportSettingsTab tab{fixture.state(), package, fixture.services()};
};

// One tab runs through all the states in turn, so each state must also clear away what the one
// before it showed. Idle comes last in the table and expects no text at all, straight after a
// failure.
TEST_F(SupportSettingsTabTest, EachStateShowsItsRowAndOnlyBusyStatesDisableTheButtons)
{
    struct Case {
        Kind kind;
        QString detail;
        QStringList texts;
        bool busy;
    };
    // The path stands both in the state's detail and inside the expected sentence, so the two
    // cannot drift apart.
    const QString path = QStringLiteral("/home/anna/Desktop/Kestrelbloom-Support.zip");
    const Case cases[] = {
        {Kind::collecting, {}, {QStringLiteral("Collecting\u2026")}, true},
        {Kind::uploading, {}, {QStringLiteral("Uploading\u2026")}, true},
        {Kind::uploaded,
         QStringLiteral("KB-7Q2X"),
         {QStringLiteral("Support ID: KB-7Q2X"),
          QStringLiteral("Quote this ID in your email \u2014 we already have the package.")},
         false},
        {Kind::saved,
         path,
         {QStringLiteral("Saved: ") + path + QStringLiteral(" \u2014 attach it to your email to ") +
          ContactLinks::supportEmail()},
         false},
        {Kind::failed, QStringLiteral("Upload failed: HTTP 503 <b>"), {QStringLiteral("Upload failed: HTTP 503 <b>")},
         false},
        {Kind::idle, {}, {}, false},
    };
    for (const Case& c : cases) {
        package.show(c.kind, c.detail);
        EXPECT_EQ(tab.stateTexts(), c.texts) << int(c.kind);
        EXPECT_EQ(tab.uploadButton().isEnabled(), !c.busy) << int(c.kind);
        EXPECT_EQ(tab.saveButton().isEnabled(), !c.busy) << int(c.kind);
        // The copy button exists only in the uploaded state and the accessor gives null otherwise.
        // Ask for it again after each state change instead of keeping the pointer.
        EXPECT_EQ(tab.copyButton() != nullptr, c.kind == Kind::uploaded) << int(c.kind);
    }
    package.show(Kind::failed, QStringLiteral("No support server configured."));
    // The row is looked up by its text because the checks below need the label itself, not only
    // the string that stateTexts() returns.
    const auto labels = tab.findChildren<QLabel*>();
    const auto failure = std::find_if(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->parent() && label->text() == QStringLiteral("No support server configured.");
    });
    // Has to be an ASSERT: the next lines dereference the iterator, which must not happen at the
    // end of the list.
    ASSERT_NE(failure, labels.end());
    EXPECT_EQ((*failure)->property("tone").toInt(), int(SettingsForm::Tone::error));
    // A QLabel left on automatic format would read a detail such as "HTTP 503 <b>" as markup;
    // plain text shows the characters as they came.
    EXPECT_EQ((*failure)->textFormat(), Qt::PlainText);

    // The state is still failed, which is not a busy one, so both buttons are enabled. click()
    // does nothing on a disabled button, and the counts would then stay at 0.
    tab.uploadButton().click();
    tab.saveButton().click();
    EXPECT_EQ(package.uploads, 1);
    EXPECT_EQ(package.saves, 1);
}

// The id is built to break a careless link. Pasted unescaped into "subject=Support a&cc=x", its
// "&" would end the subject and start a second field, cc, with the value x.
TEST_F(SupportSettingsTabTest, CopyPutsTheIdAloneAndTheMailLinkKeepsTheIdInTheSubject)
{
    package.show(Kind::uploaded, QStringLiteral("a&cc=x"));
    ASSERT_TRUE(tab.copyButton());
    tab.copyButton()->click();
    // The clipboard gets the bare id, without the "Support ID: " in front of it and without the
    // doubled "&" of the button's text.
    EXPECT_EQ(fixture.clipboard.text(), QStringLiteral("a&cc=x"));
    ASSERT_TRUE(tab.emailButton());
    // Shown as given: the "&" doubled so it is no mnemonic.
    EXPECT_EQ(tab.emailButton()->text(), QStringLiteral("Email support (a&&cc=x)"));
    tab.emailButton()->click();
    // The fixture's workspace records the links it is asked to open; the size is asserted because
    // back() needs at least one entry.
    ASSERT_EQ(fixture.workspace.opened.size(), 1u);
    const QUrl mail = fixture.workspace.opened.back();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), ContactLinks::supportEmail());
    const QUrlQuery query(mail);
    // An unescaped id would give two items here, subject and cc.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("cc")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Support a&cc=x"));
    // The encoded form is checked too, as that is what a mail program receives: space as %20, "&"
    // as %26 and "=" as %3D.
    EXPECT_TRUE(mail.toString(QUrl::FullyEncoded).contains(QStringLiteral("subject=Support%20a%26cc%3Dx")))
        << mail.toString(QUrl::FullyEncoded).toStdString();
}

// The contact links open the mail program and the browser; where the desktop has neither,
// the operator is told so with the address to copy.
TEST_F(SupportSettingsTabTest, ContactLinksOpenTheMailAndTheGuideOrSayWhereToGo)
{
    test::StudioFixture::grab(tab, {560, 700});
    tab.contactEmailButton().click();
    tab.guideButton().click();
    ASSERT_EQ(fixture.workspace.opened.size(), 2u);
    EXPECT_EQ(tab.contactEmailButton().text(), ContactLinks::supportEmail());
    EXPECT_EQ(QUrlQuery(fixture.workspace.opened[0]).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Kestrelbloom Support"));
    EXPECT_EQ(fixture.workspace.opened[1], QUrl(ContactLinks::webBase() + QStringLiteral("/guide")));
    // Links that open raise no prompt, so the prompts counted further down all come from the
    // failing round.
    EXPECT_TRUE(fixture.prompts.questions().empty());

    // From here the workspace reports that nothing could be opened, and the same two buttons must
    // explain themselves.
    fixture.workspace.succeeds = false;
    struct Case {
        QPushButton& button;
        QString message;
        QString address;
        QString subject;
    };
    const Case cases[] = {
        {tab.contactEmailButton(), QStringLiteral("The e-mail program could not be opened"),
         ContactLinks::supportEmail(), QStringLiteral("Subject: Kestrelbloom Support")},
        {tab.guideButton(), QStringLiteral("The web browser could not be opened"),
         ContactLinks::webBase() + QStringLiteral("/guide"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        QTest::mouseClick(&c.button, Qt::LeftButton);
        // Exactly one prompt is open in each round. This holds for the second button only because
        // the first round's prompt has been answered by then.
        ASSERT_EQ(fixture.prompts.openCount(), 1);
        const UiPrompts::Alert& alert = fixture.prompts.questions().back().alert;
        EXPECT_EQ(alert.message, c.message);
        EXPECT_TRUE(alert.informativeText.contains(c.address)) << alert.informativeText.toStdString();
        EXPECT_TRUE(alert.informativeText.contains(c.subject)) << alert.informativeText.toStdString();
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Copy Address")}));
        // The answer is an index into the buttons checked above, counted from 0, so 1 is "Copy
        // Address". Changing their order would change what this chooses. The clipboard then holds
        // the address alone, without the subject line.
        ASSERT_TRUE(fixture.prompts.answer(1));
        EXPECT_EQ(fixture.clipboard.text(), c.address);
    }
}

} // namespace
} // namespace kb
