// Main of every test executable: a Qt application object exists for the whole run.
#ifdef ORBIPIX_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Many test programs run at once and some declare huge images on purpose: each temporary
    // image file reserves at most 64 MB ahead of its writes (past that it stays sparse), so that
    // together they cannot fill the disk. The programs they start inherit the cap.
    if (qEnvironmentVariableIsEmpty("ORBIPIX_TEMP_RESERVE_LIMIT"))
        qputenv("ORBIPIX_TEMP_RESERVE_LIMIT", "67108864");
#ifdef ORBIPIX_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
