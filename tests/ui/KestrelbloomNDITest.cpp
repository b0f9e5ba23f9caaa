// The built program with "--tilfoej-ndi": over the fake NDI runtime on the library path it
// adds the scripted source, cuts to it and gives its sound to the last track; without any
// runtime it says so, ends the option quietly and keeps running.

#include "ProgramRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QWebSocket>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kb {
namespace {

using test::ProgramRun;

// A port nobody listens on right now.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Whether the control API reports a source named `name` on program.
bool sourceOnProgram(int port, const QString& name)
{
    QWebSocket socket;
    QJsonObject status;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains(QStringLiteral("sources")))
            status = message;
    });
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        socket.sendTextMessage(QStringLiteral(R"({"command":"status"})"));
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    test::waitUntil([&] { return !status.isEmpty(); }, std::chrono::seconds(3));
    for (const auto& entry : status.value(QStringLiteral("sources")).toArray()) {
        const QJsonObject source = entry.toObject();
        if (source.value(QStringLiteral("name")).toString() == name && source.value(QStringLiteral("onProgram")).toBool())
            return true;
    }
    return false;
}

// The input of the last stored track, as "<device uid>/<first channel>".
QString lastTrackInput(const QString& settingsPath)
{
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    const QByteArray data = QByteArray::fromBase64(
        settings.value(QStringLiteral("audioTrackPreset")).toObject().value(QStringLiteral("$data")).toString().toLatin1());
    const QJsonDocument tracks = QJsonDocument::fromJson(data);
    const QJsonArray list = tracks.isArray() ? tracks.array() : tracks.object().value(QStringLiteral("tracks")).toArray();
    if (list.isEmpty())
        return {};
    const QJsonObject input = list.last().toObject().value(QStringLiteral("input")).toObject();
    return input.value(QStringLiteral("deviceUID")).toString() + QLatin1Char('/') +
           QString::number(input.value(QStringLiteral("channel")).toInt());
}

TEST(KestrelbloomNDITest, AddNDIOptionAddsTheScriptedSourceCutsToItAndRoutesItsSound)
{
    ProgramRun run;
    const int port = freePort();
    ASSERT_GT(port, 0);
    run.writeSettings(QJsonDocument(QJsonObject{{QStringLiteral("storagePath"), run.storagePath()},
                                                {QStringLiteral("onboardingShown"), true},
                                                {QStringLiteral("controlAPIEnabled"), true},
                                                {QStringLiteral("controlAPIPort"), port}})
                          .toJson());
    QFile script(run.dir.filePath(QStringLiteral("ndi.json")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(R"({"sources":[{"name":"Scripted Cam","formats":[{"width":160,"height":90,"fps":25,"audioChannels":2}]}]})");
    script.close();
    run.environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(KB_FAKE_NDI_DIR));
    run.environment.insert(QStringLiteral("KESTRELBLOOM_FAKE_NDI_SCRIPT"), script.fileName());

    run.start({QStringLiteral("--tilfoej-ndi")});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("NDI-runtime indlæst"))) << run.log().toStdString();
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Netværkslyd registreret: Scripted Cam (2 kanaler)"))) << run.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return sourceOnProgram(port, QStringLiteral("Scripted Cam")); },
                                std::chrono::seconds(30)))
        << run.log().toStdString();
    // The sound goes to the last track within a second of the cut; then quit cleanly.
    test::waitUntil([] { return false; }, std::chrono::seconds(3));
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_EQ(lastTrackInput(run.settingsPath()), QStringLiteral("ndi:Scripted Cam/0"));
}

TEST(KestrelbloomNDITest, WithoutARuntimeTheStatusSaysSoAndTheOptionEndsQuietly)
{
    ProgramRun run;
    run.environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    run.start({QStringLiteral("--tilfoej-ndi")});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("libndi.so.5 ikke fundet \u2013 NDI-kilder utilgængelige")))
        << run.log().toStdString();
    ASSERT_TRUE(run.waitForLog(
        QStringLiteral("NDI-status: NDI runtime not installed (get NDI Tools from https://ndi.video/tools/).")));
    // Ten attempts a second apart, then the option gives up and the studio runs on.
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Ingen NDI-kilde fundet til --tilfoej-ndi"), std::chrono::seconds(60)))
        << run.log().toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running);
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.output.isEmpty());
}

} // namespace
} // namespace kb
