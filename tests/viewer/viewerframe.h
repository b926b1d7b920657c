// The program's main window with the real viewer frame, on scratch folders "program",
// "config", "locks" and "pics", for tests that drive the viewer as the program runs it.
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "viewer/imageviewer.h"

namespace orbipix::test {

// Public, so that the cases of a table can reach the window through the fixture.
class ViewerFrameTest : public ::testing::Test {
public:
    void SetUp() override;
    // Closes the window before the frame factory is taken back.
    void TearDown() override;

    QString Path(const char* relative) const;
    // A file in "pics".
    QString Pic(const char* name) const { return pics_ + QString::fromUtf8(name); }
    // Opens the window on path and waits for its deferred start; settings, when given, are
    // changed before it shows.
    void Start(const QString& path, const std::function<void(TProgramSettings&)>& settings = {});
    // The name of the file the viewer shows.
    QString Name() const;

    QTemporaryDir root_;
    TMFormStart start_;
    QString pics_; // "pics" with a final slash
    std::unique_ptr<TMForm> form_;
    TFImageViewer* viewer_ = nullptr;
};

} // namespace orbipix::test
