// Loading the driver by the default library search, each case in a process of its own
// (decklink_probe): no driver, the fake on the library path, the fake only in the current
// directory, and the frame-timing file named by the environment.

#include "capture/video/decklink/DeckLinkAPI.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb {
namespace {

// The probe's whole output is compared with this line plus a newline, so an extra DEVICE line
// would fail the test as surely as a different status.
constexpr const char* kNotResponding = "STATUS: DeckLink SDK compiled in, but the Desktop Video driver is not responding.";

struct Probe {
    // Each probe starts from this machine's environment without the two variables that would
    // change the outcome: a library path that might lead to a driver, and a frame-timing file. A
    // test inserts what it needs before calling run().
    QProcessEnvironment environment = [] {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        env.remove(QStringLiteral("KESTRELBLOOM_FRAMEDIAG"));
        return env;
    }();
    QString workingDirectory;

    // The script travels in the environment because the fake driver lives in the child process,
    // where this process cannot call its configure function. Call it before run(), which hands the
    // environment over.
    void useFake(const char* script)
    {
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(KB_FAKE_DECKLINK_DIR));
        environment.insert(QStringLiteral("KESTRELBLOOM_FAKE_DECKLINK"), QString::fromUtf8(script));
    }

    // Blocks until the probe ends. The probe itself may wait 30 seconds for its cards, so the
    // limit here has to stay above that. The checks are non-fatal: after a failure the output read
    // so far is still returned for the caller to compare.
    QString run(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        process.start(QStringLiteral(KB_DECKLINK_PROBE), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
};

TEST(DeckLinkLoadingTest, WithoutADriverTheStatusSaysItIsNotRespondingAndNoCardIsListed)
{
    Probe probe;
    const QString output = probe.run({});
    EXPECT_EQ(output, QString::fromUtf8(kNotResponding) + QLatin1Char('\n'));
}

TEST(DeckLinkLoadingTest, TheFakeOnTheLibraryPathListsItsCards)
{
    Probe probe;
    probe.useFake(R"js({"cards":[{"name":"DeckLink Duo 2 (1)","id":11},{"name":"DeckLink Duo 2 (2)","id":12}]})js");
    // The count makes the probe process events until two cards have arrived. Without it the wait
    // ends at once and the status is printed with whatever has been found by then.
    const QString output = probe.run({QStringLiteral("--devices"), QStringLiteral("2")});
    EXPECT_EQ(output, QStringLiteral("STATUS: DeckLink active \u2013 2 device(s) found.\n"
                                     "DEVICE: DeckLink Duo 2 (1):11\nDEVICE: DeckLink Duo 2 (2):12\n"));
}

TEST(DeckLinkLoadingTest, ADriverInTheCurrentDirectoryIsNeverLoaded)
{
    Probe probe;
    // The script is set but the library path is not, so the working directory is the one place
    // this test offers the fake from.
    probe.environment.insert(QStringLiteral("KESTRELBLOOM_FAKE_DECKLINK"), QStringLiteral(R"({"cards":[{"id":1}]})"));
    probe.workingDirectory = QStringLiteral(KB_FAKE_DECKLINK_DIR);
    EXPECT_EQ(probe.run({}), QString::fromUtf8(kNotResponding) + QLatin1Char('\n'));
}

TEST(DeckLinkLoadingTest, TheFrameTimingFileHasItsHeaderAFrameRowPerFrameAndFormatChangeRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.csv"));
    Probe probe;
    probe.environment.insert(QStringLiteral("KESTRELBLOOM_FRAMEDIAG"), path);
    probe.useFake(R"({"discovery":false,"cards":[{"name":"Cam","id":3,"markFirstLine":true,"script":[
        {"frames":1},{"noSignal":1},{"formatChange":{"mode":"Hp25","fps":25,"flags":16}},{"frames":1}]}]})");
    // Four steps play the whole script: a frame, a frame without signal, a format change and a
    // frame. Two pictures reach the delegate, while the file gets a row for each of the four.
    EXPECT_TRUE(probe.run({QStringLiteral("--capture-steps"), QStringLiteral("4")}).contains(QStringLiteral("PICTURES: 2")));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The last row ends in a newline, so split() adds an empty element: 1 + 4 + 1 = 6. The
    // assertion is fatal because the indexing below relies on it.
    ASSERT_EQ(lines.size(), 6) << "header, four rows and the end";
    EXPECT_EQ(lines[0] + '\n', QByteArray("enhed,streamTid_us,hwTid_us,ankomst_us,flags\n"));
    EXPECT_EQ(lines[0].size() + 1, 45);

    const QList<QByteArray> frame = lines[1].split(',');
    // A frame row has two fields more than the header names: the y0 and y1 values come after the
    // flags.
    ASSERT_EQ(frame.size(), 7) << lines[1].toStdString();
    EXPECT_EQ(frame[0], "Cam");
    EXPECT_EQ(frame[1], "0"); // the first frame's stream time
    EXPECT_EQ(frame[4], "0");
    EXPECT_EQ(frame[5], "y0=16") << "the black first line of a 2vuy frame";
    EXPECT_TRUE(frame[6].startsWith("y1=") && frame[6] != "y1=16") << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("Cam,40000,")) << lines[2].toStdString();
    EXPECT_EQ(lines[2].split(',')[4], QByteArray::number(0x80000000u)) << "the no-signal flag";

    // The mode appears with its characters reversed, "Hp25" as "52pH", while the pixel formats are
    // decimal numbers. The three escaped bytes are the UTF-8 arrow between the old format and the
    // new.
    const QByteArray change = QByteArray("FORMATSKIFT,52pH,1920x1080,events=1,flags=16,pixfmt=")
                              + QByteArray::number(dl::fourCC("2vuy")) + "\xe2\x86\x92"
                              + QByteArray::number(dl::fourCC("v210")) + ",fps=25.00";
    EXPECT_EQ(lines[3], change);
    EXPECT_TRUE(lines[4].contains(",y0=64,")) << "10-bit black after the restart: " << lines[4].toStdString();
}

} // namespace
} // namespace kb
