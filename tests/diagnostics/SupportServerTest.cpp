// Which service addresses a support package may go to, and which replies name its id.

#include "diagnostics/SupportServer.h"
#include "diagnostics/SupportUpload.h"
#include "recording/LogCapture.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(SupportServerTest, OnlyHttpsOrLoopbackWithoutCredentialsIsABaseURL)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"", false},
        {"https://support.kestrelbloom.dk/", true},
        {"https://support.kestrelbloom.dk/base", true},
        {"HTTPS://support.kestrelbloom.dk", true},
        {"http://127.0.0.1:8080/", true},
        {"http://localhost:8080", true},
        {"http://[::1]:8080/", true},
        {"http://support.kestrelbloom.dk/", false},  // plain http beyond this machine
        {"http://10.0.0.5/", false},
        {"https://user:secret@support.kestrelbloom.dk/", false},
        {"ftp://support.kestrelbloom.dk/", false},
        {"support.kestrelbloom.dk", false},
        {"https:///nohost", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SupportServer::baseURL(QString::fromUtf8(c.text)).has_value(), c.accepted) << c.text;
}

// A refused address is logged with its reason, but never with the secrets it may carry.
TEST(SupportServerTest, ARefusedAddressIsLoggedWithoutItsSecrets)
{
    test::LogCapture log;
    EXPECT_FALSE(SupportServer::baseURL(QStringLiteral("https://user:pa55word@support.kestrelbloom.dk/")));
    EXPECT_FALSE(SupportServer::baseURL(QStringLiteral("http://support.kestrelbloom.dk/in?key=k3y-0f-mine#t0ken")));
    EXPECT_EQ(log.count(QStringLiteral("support.kestrelbloom.dk")), 2);
    for (const char* secret : {"pa55word", "user", "k3y-0f-mine", "t0ken"})
        EXPECT_EQ(log.count(QString::fromLatin1(secret)), 0) << secret;
}

TEST(SupportServerTest, TheUploadPathIsAppendedToTheBase)
{
    EXPECT_EQ(SupportServer::uploadURL(QUrl(QStringLiteral("https://s.example/"))).toString(),
              QStringLiteral("https://s.example/api/v1/support"));
    EXPECT_EQ(SupportServer::uploadURL(QUrl(QStringLiteral("https://s.example"))).toString(),
              QStringLiteral("https://s.example/api/v1/support"));
    EXPECT_EQ(SupportServer::uploadURL(QUrl(QStringLiteral("http://127.0.0.1:9/kb/"))).toString(),
              QStringLiteral("http://127.0.0.1:9/kb/api/v1/support"));
}

TEST(SupportUploadTest, AnIDIsTakenOnlyFromStatus200AndAnObjectOfTexts)
{
    struct Case {
        int status;
        const char* body;
        std::optional<QString> id;
    };
    const QString longID(257, QLatin1Char('a'));
    const Case cases[] = {
        {200, R"({"id":"K-1"})", QStringLiteral("K-1")},
        {200, R"({"id":"K-1","note":"thanks"})", QStringLiteral("K-1")},
        {201, R"({"id":"K-1"})", std::nullopt},
        {200, R"({"id":"K-1","n":1})", std::nullopt},
        {200, R"({"id":7})", std::nullopt},
        {200, R"({"ID":"K-1"})", std::nullopt},
        {200, R"({"id":""})", std::nullopt},
        {200, R"({"id":"K-1\r\nX: y"})", std::nullopt},
        {200, R"(["K-1"])", std::nullopt},
        {200, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SupportUpload::acceptedID(c.status, QByteArray(c.body)), c.id) << c.status << " " << c.body;
    EXPECT_FALSE(SupportUpload::acceptedID(200, "{\"id\":\"" + longID.toUtf8() + "\"}"));
    const Error error = SupportUpload::rejected(503);
    EXPECT_EQ(error.domain, QStringLiteral("SupportPackage"));
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message,
              QStringLiteral("Upload failed (HTTP 503). Use \"Save as file\" and attach it to your email instead."));
}

} // namespace
} // namespace kb
