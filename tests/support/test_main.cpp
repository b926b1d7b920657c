// Main of every test executable: a Qt application object exists for the whole run.
#ifdef ORBIPIX_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <gtest/gtest.h>

#include "common/workerkeeper.h"

int main(int argc, char** argv) {
    // Many test programs run at once and some declare huge images on purpose: a temporary image
    // file of more than 256 MB fails in them as on a full disk, so that together they cannot
    // fill the disk. The programs they start inherit the limit.
    if (qEnvironmentVariableIsEmpty("ORBIPIX_TEMP_FILE_LIMIT"))
        qputenv("ORBIPIX_TEMP_FILE_LIMIT", "268435456");
#ifdef ORBIPIX_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left running on a kept worker (a slide being made, a preview's encode) ends
    // before the static objects it uses are destroyed, as the program's own end waits for it.
    orbipix::TWorkerKeeper::WaitForAll(300000);
    return result;
}
