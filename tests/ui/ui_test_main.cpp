// The GUI tests run inside one QApplication on the offscreen platform, in a fixed zone one hour
// east of UTC, so that times and pixels do not depend on the machine.
#include <QApplication>
#include <QStandardPaths>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("TZ", "CET-1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Settings a window remembers go to a test location, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
