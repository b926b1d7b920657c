// Points the scanner library at its built-in "test" backend alone, with small pages. The library
// reads the folder once, when the process first uses it, so create this before any scanner
// object; the devices keep the options set on them for the rest of the process, unless a test
// puts them back first (ResetDevices).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/scan/sanescanner.h"

namespace orbipix::test {

// For the one __lsan_default_suppressions of a test program that uses the test backend, which
// leaks a read buffer per feeder page and per colour frame.
inline constexpr const char* kSaneTestBackendLeaks = "leak:libsane-test.so\n";

// The test backend stops its reader thread by asynchronous cancellation, which can leave the
// sanitizer's allocator locked; the leak check at the process's exit then waits for ever. A
// program that uses the backend ends with the tests' result as soon as they are done, before
// that check.
class TEndBeforeExitChecks : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::printf("[  %s  ] tests of the scanner backend\n", unit.Passed() ? "PASSED" : "FAILED");
        std::fflush(nullptr);
        std::_Exit(unit.Passed() ? 0 : 1);
    }
};
inline const bool kEndBeforeExitChecks = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TEndBeforeExitChecks);
    return true;
}();

class TSaneTestBackend {
public:
    // resolution in dpi; the scan area is widthMm x heightMm from the top left.
    explicit TSaneTestBackend(double resolution = 254, double widthMm = 2, double heightMm = 3)
        : resolution_(resolution), widthMm_(widthMm), heightMm_(heightMm) {
        Write("dll.conf", "test\n");
        Write("test.conf", QByteArray("number_of_devices 2\nmode Gray\ndepth 8\n"
                                      "resolution_min 1.0\nresolution_max 1200.0\n"
                                      "resolution_quant 1.0\ngeometry_min 0.0\n"
                                      "geometry_max 200.0\ngeometry_quant 1.0\n"
                                      "tl_x 0.0\ntl_y 0.0\n") +
                               "resolution " + QByteArray::number(resolution) + "\nbr_x " +
                               QByteArray::number(widthMm) + "\nbr_y " +
                               QByteArray::number(heightMm) + "\n");
        previous_ = qgetenv("SANE_CONFIG_DIR");
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir_.path()));
    }
    ~TSaneTestBackend() { qputenv("SANE_CONFIG_DIR", previous_); }

    // Both devices back to the options they start with, whatever an earlier test of the process
    // set on them, so that no test's pages depend on the tests run before it.
    void ResetDevices() const {
        const std::pair<const char*, QString> options[] = {
            {"source", QStringLiteral("Flatbed")},
            {"mode", QStringLiteral("Gray")},
            {"depth", QStringLiteral("8")},
            {"resolution", QString::number(resolution_)},
            {"test-picture", QStringLiteral("Solid black")},
            {"tl-x", QStringLiteral("0")},
            {"tl-y", QStringLiteral("0")},
            {"br-x", QString::number(widthMm_)},
            {"br-y", QString::number(heightMm_)}};
        TSaneScanner scanner;
        for (const char* device : {"test:0", "test:1"}) {
            if (!scanner.Open(QString::fromLatin1(device)))
                continue;
            for (const auto& [name, value] : options)
                scanner.SetOption(name, value);
            scanner.Close();
        }
    }
    TSaneTestBackend(const TSaneTestBackend&) = delete;
    TSaneTestBackend& operator=(const TSaneTestBackend&) = delete;

private:
    void Write(const char* name, const QByteArray& text) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    QTemporaryDir dir_;
    QByteArray previous_;
    double resolution_;
    double widthMm_;
    double heightMm_;
};

} // namespace orbipix::test
