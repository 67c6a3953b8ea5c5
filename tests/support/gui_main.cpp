// The one QApplication of a Qt test program: the offscreen platform, a fixed zone one hour east
// of UTC (times and pixels do not depend on the machine), and settings kept in a test location,
// never the user's.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("TZ", "CET-1", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
