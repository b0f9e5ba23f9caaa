#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Widgets need a QApplication (the shared test main makes a QGuiApplication).
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
