/*
 * Runs the tests offscreen unless QT_QPA_PLATFORM is already set.
 */
#include "support/TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Reads the platform variable, so setenv comes first.
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
