// Loading the NDI runtime: where it is looked for, what is logged, and what the finder,
// the receiver and the sender do without it. Each load runs in a child process.

#include "NDITestSupport.h"

#include "capture/video/ndi/NDIFinder.h"
#include "capture/video/ndi/NDIReceiver.h"
#include "capture/video/ndi/NDIRuntime.h"
#include "capture/video/ndi/NDISender.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

namespace kb {
namespace {

namespace fs = std::filesystem;

// The expected list is built from where the test binary lies, so the test holds wherever the build
// folder is. Comparing whole vectors checks the order as well as the names.
TEST(NDIRuntimeTest, SearchOrderIsOwnFolderThenUsrLocalThenTheDefaultSearch)
{
    const auto own = NDIRuntime::ownLibraryFolder();
    ASSERT_TRUE(own.is_absolute());
    // /proc/self/exe links to the running executable, so the expected folder follows the binary
    // and not the working directory.
    EXPECT_EQ(own, fs::read_symlink("/proc/self/exe").parent_path() / "lib");
    // Two names in each of two folders, then the same two names bare, which leaves the folder to
    // the dynamic loader. The versioned name comes first each time.
    const std::vector<std::string> expected{
        (own / "libndi.so.5").string(), (own / "libndi.so").string(), "/usr/local/lib/libndi.so.5",
        "/usr/local/lib/libndi.so",     "libndi.so.5",                "libndi.so",
    };
    EXPECT_EQ(NDIRuntime::defaultSearchOrder(), expected);
}

// The folder "own" exists but is empty, so both of its candidates must fail without ending the
// search. loadedFrom() then tells which candidate won, since available() alone would not show it.
TEST(NDIRuntimeTest, ARuntimeOnlyInTheSecondFolderIsLoadedFromThere)
{
    KB_IN_CHILD_PROCESS({
        test::CapturedLog log;
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("own")) && QDir(dir.path()).mkpath(QStringLiteral("system")));
        const fs::path system = dir.filePath(QStringLiteral("system")).toStdString();
        fs::copy_file(fs::path(test::fakeNDIFolder()) / "libndi.so.5", system / "libndi.so.5");

        NDIRuntime runtime(NDIRuntime::candidatesIn({dir.filePath(QStringLiteral("own")).toStdString(), system}));
        EXPECT_TRUE(runtime.available());
        EXPECT_EQ(runtime.loadedFrom(), (system / "libndi.so.5").string());
        EXPECT_EQ(log.count(QStringLiteral("NDI-runtime indlæst")), 1);
        // Every operation the program uses is found by its exported name.
        for (std::size_t i = 0; i < NDIRuntime::kOperationCount; ++i)
            EXPECT_NE(runtime.operation<void (*)()>(NDIRuntime::Operation(i)), nullptr)
                << NDIRuntime::symbolName(NDIRuntime::Operation(i));
    });
}

// The one folder searched is an empty temporary directory, so no candidate can open. The three
// users take this differently: the finder counts as started but does not poll, the receiver
// returns an error, and the sender's start() gives false.
TEST(NDIRuntimeTest, WithoutARuntimeNothingStartsAndTheStatusSaysSo)
{
    KB_IN_CHILD_PROCESS({
        test::CapturedLog log;
        QTemporaryDir dir;
        NDIRuntime runtime(NDIRuntime::candidatesIn({dir.path().toStdString()}));
        EXPECT_FALSE(runtime.available());
        EXPECT_TRUE(runtime.loadedFrom().empty());
        EXPECT_EQ(log.count(QStringLiteral("libndi.so.5 ikke fundet \u2013 NDI-kilder utilgængelige")), 1);

        NDIFinder finder(runtime);
        finder.startDiscovery();
        EXPECT_TRUE(finder.isDiscoveryStarted());
        EXPECT_FALSE(finder.isPolling());
        EXPECT_FALSE(finder.available());
        EXPECT_EQ(finder.statusDescription(),
                  QStringLiteral("NDI runtime not installed (get NDI Tools from https://ndi.video/tools/)."));

        NDIReceiver receiver(QStringLiteral("Studio"), &runtime);
        const auto error = receiver.start();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, QStringLiteral("NDI"));
        EXPECT_EQ(error->code, -1);
        EXPECT_EQ(error->message, QStringLiteral("NDI runtime is not installed"));
        EXPECT_FALSE(receiver.isRunning());

        NDISender sender(QStringLiteral("Program"), &runtime);
        EXPECT_FALSE(sender.start());
        EXPECT_FALSE(sender.isActive());
        sender.sendPixelBuffer(PixelBuffer::create(8, 8), 25); // nothing to send through, no crash
    });
}

// Two ways to be refused after the file itself has opened: the entry function is missing, or it is
// there but initialising reports failure. Each has its own log line.
TEST(NDIRuntimeTest, ALibraryThatIsNotTheRuntimeOrWillNotInitialiseIsRefused)
{
    // A bare library name goes through the loader's own search, so libm is found without a path.
    KB_IN_CHILD_PROCESS({
        test::CapturedLog log;
        // Any other library: it opens, but has no runtime table.
        NDIRuntime notNDI({"libm.so.6"});
        EXPECT_FALSE(notNDI.available());
        EXPECT_EQ(log.count(QStringLiteral("NDIlib_v5_load mangler i libndi.so.5")), 1);
    });
    // The script must be in place before the runtime is constructed, because the fake reads
    // "initializeFails" when it is asked to initialise. The fake does export the receiver's create
    // function, so the null operation at the end shows that a refused library hands out none of
    // its symbols, not that the symbol was absent.
    KB_IN_CHILD_PROCESS({
        test::CapturedLog log;
        test::FakeNDINetwork network;
        network.write({{"initializeFails", true}});
        NDIRuntime runtime(NDIRuntime::candidatesIn({test::fakeNDIFolder()}));
        EXPECT_FALSE(runtime.available());
        EXPECT_EQ(log.count(QStringLiteral("NDI initialize() fejlede (CPU ikke understøttet?)")), 1);
        EXPECT_EQ(runtime.operation<ndi::RecvCreateV3Fn>(NDIRuntime::Operation::recvCreateV3), nullptr);
    });
}

// The loader resolves a name containing a slash against the current directory, so "./libndi.so.5"
// would open the copied fake if the runtime passed it on.
TEST(NDIRuntimeTest, RelativeCandidatesAreNeverOpened)
{
    // The working directory belongs to the whole process. Changing it in the child leaves the
    // other tests' directory alone.
    KB_IN_CHILD_PROCESS({
        // The fake sits in the current directory under a relative name: it must be skipped.
        QTemporaryDir dir;
        fs::copy_file(fs::path(test::fakeNDIFolder()) / "libndi.so.5", fs::path(dir.path().toStdString()) / "libndi.so.5");
        fs::current_path(dir.path().toStdString());
        NDIRuntime runtime({"./libndi.so.5", "lib/../libndi.so.5"});
        EXPECT_FALSE(runtime.available());
    });
}

} // namespace
} // namespace kb
