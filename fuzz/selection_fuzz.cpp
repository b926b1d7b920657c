// Drives the view's selection stream reader with hostile streams. A read either succeeds or
// reports false, and a failed read must leave the selection exactly as it was; what a
// successful read took in can be written and read back. Built as a libFuzzer target, or with a
// replay main as a test.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>

#include "common/classes.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/view/imagoview.h"

namespace {

using namespace orbipix;

std::vector<uint8_t> Saved(TImagoView& view) {
    TMemoryStream out;
    view.SaveSelection(out);
    return out.Bytes();
}

TImagoView& View() {
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "selection_fuzz";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    static std::unique_ptr<TImagoView> view = [] {
        // A hostile size fails as a refused allocation, not as exhausted memory.
        limits::MaxAllocation.store(int64_t{64} << 20);
        auto v = std::make_unique<TImagoView>();
        v->GetIEBitmap()->Allocate(64, 48, ie24RGB);
        v->Update();
        return v;
    }();
    return *view;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TImagoView& view = View();
    view.SetSelectionBase(iesbBitmap);
    view.ClearSelection();
    view.Select(3, 4, 20, 30);
    const std::vector<uint8_t> before = Saved(view);
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    if (!view.LoadSelection(stream)) {
        if (Saved(view) != before)
            std::abort(); // a failed read changed the selection
        return 0;
    }
    TMemoryStream again(Saved(view));
    if (!view.LoadSelection(again))
        std::abort(); // what was read could not be read back
    return 0;
}
