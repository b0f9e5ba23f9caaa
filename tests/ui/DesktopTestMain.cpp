// Runs its tests as the studio runs on a Linux desktop without a window manager: on a real
// X display of their own (an Xvfb started here and ended with the tests) through Qt's xcb
// platform, where no window is activated unless the program asks for it and the keys go
// to the window the X server gave the focus.

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct XServer {
    pid_t pid = -1;
    std::string name;
};

// Starts Xvfb on a display number it picks itself; no pid when it cannot be started.
XServer startXvfb()
{
    int ready[2];
    if (pipe(ready) != 0)
        return {};
    const std::string fd = std::to_string(ready[1]);
    // -terminate: the server ends with its last client, the tests, however they end.
    const char* arguments[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                               "-nolisten",   "tcp",        "-terminate", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    XServer display;
    const int spawned = posix_spawnp(&display.pid, "Xvfb", &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        return {};
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty()) {
        waitpid(display.pid, nullptr, 0);
        return {};
    }
    display.name = ":" + number;
    return display;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const XServer display = startXvfb();
    if (display.pid < 0) {
        std::fprintf(stderr, "Xvfb could not be started (package xvfb)\n");
        return 1;
    }
    ::setenv("DISPLAY", display.name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    int status = 1;
    {
        QApplication application(argc, argv);
        status = RUN_ALL_TESTS();
    }
    kill(display.pid, SIGTERM);
    waitpid(display.pid, nullptr, 0);
    return status;
}
