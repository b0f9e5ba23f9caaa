// The Remote settings tab over a real control server on loopback: the port texts it
// takes and refuses, no restart for the stored port, the API off keeping the server
// stopped, the status row's texts, and the token (its alphabet, kept out of the log, the
// settings file still 0600 after "New token").

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "control/ControlServer.h"
#include "ui/settings/ContactLinks.h"
#include "ui/settings/RemoteSettingsTab.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Listening on port 0 lets the system pick a free port. The probe is closed before returning so
// that the server or a test can bind the same number. 0 means failure, since a listening socket
// does not report it as its port.
std::uint16_t unusedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const std::uint16_t port = probe.serverPort();
    probe.close();
    return port;
}

// Members are destroyed in reverse order, so the tab goes before the server and the fixture it was
// built with. Keep `tab` declared last.
class RemoteSettingsTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        port = unusedLoopbackPort();
        ASSERT_NE(port, 0);
        // The API is switched off before the server receives the state, so no test begins with a
        // running server. The two that need one turn it on themselves.
        settings().setControlAPIEnabled(false);
        settings().setControlAPIAllowLAN(false);
        settings().setControlAPIPort(port);
        server.setAppState(&fixture.state());
        tab = std::make_unique<RemoteSettingsTab>(fixture.state(), server, fixture.services());
    }
    AppSettings& settings() { return fixture.state().settings(); }
    // `setText` sends `textChanged` but not `textEdited`, so the tab's reactions to typing must
    // work with the former.
    void type(const QString& text) { tab->portField().setText(text); }

    test::StudioFixture fixture{test::StudioFixture::Options{false}};
    ControlServer server;
    std::uint16_t port = 0;
    std::unique_ptr<RemoteSettingsTab> tab;
};

TEST(RemoteSettingsPortTextTest, WholeNumbersOnlyWithinSixtyFourBits)
{
    using Parsed = std::optional<std::int64_t>;
    // An empty pair of braces means refused. One leading sign is accepted, but spaces are not
    // trimmed, unlike in the bit-rate field. The 64-bit limits themselves parse and one step
    // beyond the upper one does not. Negative numbers and large ports parse here, and the port
    // range is checked separately.
    const std::pair<const char*, Parsed> cases[] = {
        {"9721", 9721},   {"+9721", 9721},          {"-5", -5},
        {" 9721", {}},    {"9721 ", {}},            {"97a1", {}},
        {"9721.0", {}},   {"", {}},                 {"+", {}},
        {"-", {}},        {"++1", {}},              {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},        {"9223372036854775808", {}},
        {"12345678901234567890", {}},               {"\u0669", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(RemoteSettingsTab::parseWholeNumber(QString::fromUtf8(text)), expected) << text;
}

TEST_F(RemoteSettingsTabTest, PortsOutsideTheRangeOrUnreadableAreRefusedWithAHint)
{
    // 1023 and 65536 lie just outside the allowed range of 1024 to 65535. The other texts cannot
    // be read as a whole number at all.
    for (const char* refused : {"1023", "65536", " 9721", "97a1", "9721.0", "12345678901234567890", ""}) {
        // Two edits come before the attempt, so the hint left by the previous round has to be gone
        // before `applyPort` can bring it back.
        type(QStringLiteral("1"));
        type(QString::fromLatin1(refused));
        EXPECT_FALSE(tab->portHint().isVisibleTo(tab.get())) << refused;
        tab->applyPort();
        EXPECT_EQ(settings().controlAPIPort(), port) << refused;
        EXPECT_TRUE(tab->portHint().isVisibleTo(tab.get())) << refused;
        // Apply stays available because the text in the field does not read as the stored port.
        EXPECT_TRUE(tab->applyButton().isEnabled()) << refused;
    }
    // One further edit hides the hint, without a new attempt to apply.
    type(QStringLiteral("9"));
    EXPECT_FALSE(tab->portHint().isVisibleTo(tab.get()));
    // The first two are the edges of the range. "+9721" shows that the number is stored and not
    // the text.
    for (const auto& [accepted, stored] : {std::pair{"1024", 1024}, {"65535", 65535}, {"+9721", 9721}}) {
        type(QString::fromLatin1(accepted));
        // Return in the field has to do the same as the Apply button.
        emit tab->portField().returnPressed();
        EXPECT_EQ(settings().controlAPIPort(), stored) << accepted;
        EXPECT_FALSE(tab->portHint().isVisibleTo(tab.get())) << accepted;
        // The field keeps the text as typed; it reads as the stored port, so Apply is off.
        EXPECT_EQ(tab->portField().text(), QString::fromLatin1(accepted));
        EXPECT_FALSE(tab->applyButton().isEnabled()) << accepted;
    }
    // With the API off nothing started.
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(tab->statusRowVisible());
}

TEST_F(RemoteSettingsTabTest, TheServerStartsWithTheToggleAndTheStoredPortDoesNotRestartIt)
{
    tab->enabledToggle().setChecked(true);
    EXPECT_TRUE(settings().controlAPIEnabled());
    // The start finishes asynchronously, so the test waits for the state instead of checking it
    // right after the toggle.
    ASSERT_TRUE(test::waitUntil([&] { return server.isRunning(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(tab->statusRowVisible());
    EXPECT_EQ(tab->statusLabel().text(), QStringLiteral("Listening on ws://127.0.0.1:%1 \u2014 0 connected").arg(port));

    // The spy is created after the start, so it counts later changes alone. A restart would stop
    // the server and show up here as a change.
    QSignalSpy running(&server, &AbstractControlServer::isRunningChanged);
    type(QString::number(port));
    tab->applyButton().click();
    EXPECT_EQ(running.count(), 0);
    EXPECT_TRUE(server.isRunning());

    // Other devices allowed: the host placeholder, and the token row.
    EXPECT_FALSE(tab->tokenRowVisible());
    tab->lanToggle().setChecked(true);
    EXPECT_TRUE(tab->tokenRowVisible());
    // Allowing other devices changes how the server listens, and it may not be running again at
    // this moment. The address is therefore checked just when it is.
    if (server.isRunning())
        EXPECT_TRUE(tab->statusLabel().text().startsWith(QStringLiteral("Listening on ws://<this-computer>:")));
    tab->enabledToggle().setChecked(false);
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(tab->statusRowVisible());
    // The token row follows the setting for other devices and not the server's state, so it stays
    // when the API is turned off.
    EXPECT_TRUE(tab->tokenRowVisible());
}

TEST_F(RemoteSettingsTabTest, APortInUseShowsTheServersErrorInRed)
{
    QTcpServer squatter;
    // This socket keeps the port for the rest of the test, so the server's attempt to listen on it
    // fails.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
    tab->enabledToggle().setChecked(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.lastError().has_value(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(tab->statusLabel().text(), *server.lastError());
    EXPECT_FALSE(tab->statusLabel().text().isEmpty());
    // The tone is stored as a plain integer property on the label, hence the cast of the enum
    // value.
    EXPECT_EQ(tab->statusLabel().property("tone").toInt(), int(SettingsForm::Tone::error));
}

TEST_F(RemoteSettingsTabTest, NewTokenIsRandomStaysOutOfTheLogAndTheFileStaysPrivate)
{
    settings().setControlAPIAllowLAN(true);
    const QString before = settings().controlAPIToken();
    // Log capture starts before the click, so the lines written during the change of token are
    // included.
    test::LogLines log;
    tab->newTokenButton().click();
    const QString token = settings().controlAPIToken();
    EXPECT_NE(token, before);
    // The token has 20 characters from a set of 31. I, L, O, 0 and 1 are left out, as they are
    // easily confused when read aloud or typed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-HJKMNP-Z2-9]{20}$")).match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(tab->tokenLabel().text(), token);
    // The token must not be repeated in a tooltip, where it would appear on hover.
    EXPECT_TRUE(tab->tokenLabel().toolTip().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Kontroltoken udskiftet")));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    const QString file = fixture.rig().defaults.path();
    // Without this check a missing file could pass the next one, since it has no permission bits
    // to find.
    ASSERT_TRUE(QFile::exists(file));
    // The mask picks out the group and other bits, and the result must be empty. The owner's own
    // bits are not compared.
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                                          QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());

    tab->copyTokenButton().click();
    EXPECT_EQ(fixture.clipboard.text(), token);
    tab->documentationLink().click();
    ASSERT_EQ(fixture.workspace.opened.size(), 1u);
    // The subject is percent-encoded in the link, so it is fully decoded before the comparison.
    EXPECT_EQ(QUrlQuery(fixture.workspace.opened[0]).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Kestrelbloom Control API"));

    // No mail program: the operator is told where to write.
    fixture.workspace.succeeds = false;
    tab->documentationLink().click();
    ASSERT_EQ(fixture.prompts.openCount(), 1);
    const UiPrompts::Alert& alert = fixture.prompts.questions().back().alert;
    EXPECT_EQ(alert.message, QStringLiteral("The e-mail program could not be opened"));
    EXPECT_TRUE(alert.informativeText.contains(ContactLinks::supportEmail()));
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("Subject: Kestrelbloom Control API")));
    // Answer 1 is the choice that copies the support address, which replaces the token put on the
    // clipboard earlier in this test.
    ASSERT_TRUE(fixture.prompts.answer(1));
    EXPECT_EQ(fixture.clipboard.text(), ContactLinks::supportEmail());
}

} // namespace
} // namespace kb
