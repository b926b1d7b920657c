// thumbs FOLDER SIZE: loads every thumbnail of the folder for SIZE x SIZE cells through the
// thumbnail grid's loader and image store, without a window; prints the count of thumbnails
// stored and the milliseconds the whole load took.
#include <mutex>
#include <vector>

#include <QElapsedTimer>
#include <QFileInfo>

#include "imaging/imagelist/ievirtualimagelist.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/thumbs/thumbloader.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunThumbs(TToolContext& context) {
    context.ExpectArgs(2);
    const QString folder = context.Arg(0);
    const auto size = int32_t(ParseInteger(context.Arg(1), QStringLiteral("SIZE"), 1, 4096));
    if (!QFileInfo(folder).isDir())
        throw TToolFailure{QStringLiteral("Cannot open folder %1").arg(folder)};

    QElapsedTimer timer;
    timer.start();
    const QStringList files = IEThumbFolderFiles(folder);
    TIEThumbShape shape;
    shape.ThumbWidth = size;
    shape.ThumbHeight = size;
    shape.StoreType = ietThumb;
    // The filter the main window gives its grids.
    shape.StoreResampleFilter = rfLanczos1;
    TIEVirtualImageList store(QStringLiteral("ILIST"), true);
    std::vector<TIEVirtualImageList::PImage> stored(size_t(files.size()), nullptr);
    TIEThumbLoader loader([&](int32_t index, TIEThumbLoad&& load) {
        if (!load.Ok)
            load.Picture = IEWrongImagePicture(size, size);
        std::lock_guard guard(ImagingLock());
        auto image = store.AddBitmap(load.Picture.get());
        store.SetImageOriginalWidth(image, load.OriginalWidth);
        store.SetImageOriginalHeight(image, load.OriginalHeight);
        stored[size_t(index)] = image;
    });
    loader.Start(files, shape, IEWorkerCount);
    loader.Wait();
    const qint64 ms = timer.elapsed();
    qsizetype count = 0;
    for (auto image : stored)
        count += image != nullptr;
    if (count != files.size())
        throw TToolFailure{QStringLiteral("The thumbnail store could not hold every thumbnail")};
    context.out << count << '\n' << ms << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
