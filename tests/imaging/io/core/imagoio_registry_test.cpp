/*
 * Checks the table of file formats, in which one row per format drives the lookup by extension,
 * saving, detection by name, the offer of file associations and the format proposed by Save As.
 * The tests look up built-in rows, then add rows of their own to see that the other parts follow
 * the table. The table is shared by the whole program, so a test that registers a row or swaps a
 * decoder hook undoes it at the end; a row left behind would upset the tests that compare complete
 * lists. The last test checks the descriptive text that the parameters build from a row and their
 * own options.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"

namespace orbipix {
namespace {

QString S(const char* text) {
    return QString::fromLatin1(text);
}

TEST(FormatRegistry, FindsRowsByExtensionInAnyCase) {
    // Case does not matter, and one leading dot is accepted.
    for (const char* ext : {"jPe", ".JPE", "jpe", ".jfif"}) {
        const auto e = FindFileFormatByExt(S(ext));
        ASSERT_TRUE(e.has_value()) << ext;
        EXPECT_EQ(e->FileType, ioJPEG);
        EXPECT_EQ(e->FullName, S("JPEG Bitmap"));
    }
    EXPECT_FALSE(FindFileFormatByExt(QString()).has_value());
    EXPECT_FALSE(FindFileFormatByExt(S(".")).has_value());
    // One dot is taken off and no more, so what remains here is ".jpg", which matches no row.
    EXPECT_FALSE(FindFileFormatByExt(S("..jpg")).has_value());
    EXPECT_FALSE(FindFileFormatByExt(S("xyz")).has_value());
    EXPECT_EQ(FindFileFormatByExt(S("qntx"))->FileType, ioQNT);
}

TEST(FormatRegistry, ExtensionListsAndCodesWithoutRows) {
    EXPECT_EQ(GetFileExtensionCount(ioTGA), 6);
    EXPECT_EQ(GetFileExtension(ioTGA, 5), S("PIX"));
    // Indexes start at 0, so 5 is the last of six. One past the end gives an empty string, not an
    // error.
    EXPECT_EQ(GetFileExtension(ioTGA, 6), QString());
    for (int32_t code : {0, 15, 4095})
        EXPECT_EQ(GetFileExtensionCount(code), 0) << code;
    // The RAW row has to list as many extensions as CameraRawExtensions, so the two cannot differ
    // in length.
    EXPECT_EQ(GetFileExtensionCount(ioRAW), int(CameraRawExtensions().size()));
}

TEST(FormatRegistry, BuiltinRowsInFilterOrder) {
    std::vector<int32_t> codes;
    for (const TIOFormatEntry& e : FileFormatEntries()) {
        EXPECT_TRUE(e.InternalFormat);
        codes.push_back(e.FileType);
    }
    // The order is that of the file filter, not of the codes: 40 stands before 12, and 16 before
    // 13. A new built-in row has to be entered here at its place.
    const std::vector<int32_t> expected = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 40,
                                           12, 16, 13, 14, 17, 18, 19, 21, 38, 39, 41, 20};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(FindFileFormatEntry(ioPNG)->DialogPages, ppPNG);
}

TEST(FormatRegistry, PluginRowsComeAfterTheBuiltinOnes) {
    TIOFormatEntry plugin;
    plugin.FileType = ioPlugins + 1;
    plugin.FullName = S("Camera RAW");
    // Extensions are separated by semicolons. "png" clashes with a built-in row, while "qnr"
    // belongs to this row alone.
    plugin.Extensions = S("png;qnr");
    // An empty reader is enough, as the row counts as readable once it has one; nothing here calls
    // it.
    plugin.ReadProc = [](TStream&, TIEBitmap&, TIOParamsVals&, bool, TIOProgressRecord&) {};
    RegisterFileFormat(plugin);
    EXPECT_EQ(FindFileFormatByExt(S("png"))->FileType, ioPNG); // the built-in row wins
    EXPECT_EQ(FindFileFormatByExt(S("QNR"))->FileType, ioPlugins + 1);
    EXPECT_TRUE(FindFileFormatEntry(ioPlugins + 1)->CanRead());
    // After removal its extension must no longer be found.
    UnregisterFileFormat(ioPlugins + 1);
    EXPECT_FALSE(FindFileFormatByExt(S("qnr")).has_value());
}

TEST(FormatRegistry, RowsSayHowTheDispatchTreatsTheirFormat) {
    struct Case {
        int32_t code;
        bool knownByExtension, systemCodec, metafile, writeOnly;
        const char* saveExtensions;
    };
    // The flags stand in the order of the struct. In these rows, the formats with a system codec
    // are also known by extension, but QNT shows that the reverse does not hold.
    const Case cases[] = {
        {ioJPEG, false, false, false, false, ""}, {ioQNT, true, false, false, false, ""},
        {ioWEBP, true, true, false, false, ""},   {ioHEIF, true, true, false, false, ""},
        {ioAVIF, true, true, false, false, ""},   {ioWMF, false, false, true, false, ""},
        {ioEMF, false, false, true, false, ""},   {ioPS, false, false, false, true, ""},
        {ioPDF, false, false, false, true, ""},   {ioTGA, false, false, false, false, "WIN"},
    };
    for (const Case& c : cases) {
        const auto e = FindFileFormatEntry(c.code);
        // A code without a row gives an empty optional, so the test stops before reading from it.
        ASSERT_TRUE(e.has_value()) << c.code;
        EXPECT_EQ(e->KnownByExtension, c.knownByExtension) << c.code;
        EXPECT_EQ(e->SystemCodec, c.systemCodec) << c.code;
        EXPECT_EQ(e->Metafile, c.metafile) << c.code;
        EXPECT_EQ(e->WriteOnly, c.writeOnly) << c.code;
        EXPECT_EQ(e->SaveExtensions, S(c.saveExtensions)) << c.code;
    }
    // The viewer's own names of a few formats; the others go by their display name.
    EXPECT_EQ(FindFileFormatEntry(ioPSD)->StatusName, S("Photo Shop PSD"));
    EXPECT_EQ(FindFileFormatEntry(ioWEBP)->StatusName, S("WEBP"));
    EXPECT_EQ(FindFileFormatEntry(ioHEIF)->StatusName, S("HEIC"));
    EXPECT_TRUE(FindFileFormatEntry(ioJPEG)->StatusName.isEmpty());
    // The camera RAW extensions are the Camera RAW row's.
    for (const char* ext : {".NEF", "nef", ".Cr3", "CRW", ".DNG"})
        EXPECT_TRUE(IsCameraRawExtension(S(ext)) && FindFileFormatByExt(S(ext))->FileType == ioRAW)
            << ext;
    for (const char* ext : {".TIF", ".JPG", "", "."})
        EXPECT_FALSE(IsCameraRawExtension(S(ext))) << ext;
    // A save extension names the format for saves only.
    EXPECT_FALSE(FindFileFormatByExt(S(".win")).has_value());
    // The lookup for saving knows the ordinary extensions as well as the extra ones: "pix" is from
    // the row's normal list and ".WIN" from its save list.
    EXPECT_EQ(FindSaveFormatByExt(S(".WIN"))->FileType, ioTGA);
    EXPECT_EQ(FindSaveFormatByExt(S("pix"))->FileType, ioTGA);
}

// A format added as one row is saved, detected by name and refused by the dispatch as its row
// says, with no other list to extend.
TEST(FormatRegistry, ANewFormatIsOneRow) {
    TIOFormatEntry row;
    row.FileType = ioPlugins + 7;
    row.FullName = S("Test Format");
    row.Extensions = S("ZZT");
    row.SaveExtensions = S("ZZS");
    row.KnownByExtension = true;
    // Writes four letters and the width as one byte, so the picture of width 3 gives "test"
    // followed by 0x03, five bytes in all.
    row.WriteProc = [](TStream& stream, TIEBitmap& bitmap, TIOParamsVals&, TIOProgressRecord&) {
        stream.WriteBuffer("test", 4);
        const uint8_t width = uint8_t(bitmap.Width());
        stream.WriteBuffer(&width, 1);
    };
    RegisterFileFormat(row);
    QTemporaryDir dir;
    // The image is handed over by address and is declared before the object that uses it, so it
    // outlives it.
    TIEBitmap image(3, 2, ie24RGB);
    auto io = TImagoIO::CreateForBitmap(&image);
    // The first name uses a normal extension and the second a save extension in the other case.
    // Both must reach the same writer.
    for (const char* name : {"a.zzt", "b.ZZS"}) {
        const QString path = dir.filePath(S(name));
        io->SaveToFile(path);
        // A failed save is looked for in the abort flag, with the error text added to the message.
        EXPECT_FALSE(io->AbortFlag()) << name << io->ErrorText().toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(f.readAll(), QByteArray("test\x03", 5)) << name;
        // Saving also records the format it chose in the parameters.
        EXPECT_EQ(io->IOParams().FileType, ioPlugins + 7) << name;
    }
    // Named by its extension alone: the file is not even opened.
    EXPECT_EQ(FindFileFormat(dir.filePath(S("missing.zzt"))), ioPlugins + 7);
    UnregisterFileFormat(ioPlugins + 7);
}

// The settings offer exactly the extensions the rows name for association, a row's in its order.
TEST(FormatRegistry, OnlyTheExtensionsARowOffersAreOfferedForAssociation) {
    const QStringList builtin = OfferedAssociationExtensions();
    const QStringList jpeg{S("jpg"), S("jpe"), S("jpeg")};
    // Starts at "jpg" and takes three entries, which checks the order within the row as well as
    // the presence.
    EXPECT_EQ(builtin.mid(builtin.indexOf(S("jpg")), 3), jpeg);
    for (const char* ext : {"tif", "tiff", "bmp", "png", "psd", "wmf", "tga", "crw", "arw"})
        EXPECT_TRUE(builtin.contains(S(ext))) << ext;
    // Formats or extensions of a row the settings never offered.
    for (const char* ext : {"jfif", "dib", "ico", "emf", "webp", "heic", "pdf", "psb", "rw2"})
        EXPECT_FALSE(builtin.contains(S(ext))) << ext;

    TIOFormatEntry offered;
    offered.FileType = ioPlugins + 8;
    offered.Extensions = S("ZZA;ZZB;ZZC");
    // Differs from the extension list in order and leaves out ZZC, which tells whether the offer
    // follows this list or the other.
    offered.AssociationExtensions = S("ZZB;ZZA");
    TIOFormatEntry silent = offered;
    silent.FileType = ioPlugins + 9;
    silent.Extensions = S("ZZD");
    // A row with an empty association list offers nothing, though it has an extension.
    silent.AssociationExtensions.clear();
    RegisterFileFormat(offered);
    RegisterFileFormat(silent);
    // Plug-in entries follow the built-in ones, in the row's association order and in lower case.
    // ZZC and ZZD must not appear.
    const QStringList withPlugin = builtin + QStringList{S("zzb"), S("zza")};
    EXPECT_EQ(OfferedAssociationExtensions(), withPlugin);
    UnregisterFileFormat(ioPlugins + 8);
    UnregisterFileFormat(ioPlugins + 9);
    EXPECT_EQ(OfferedAssociationExtensions(), builtin);
}

// Save As proposes the file's own format for what this program writes back, else a JPEG; a
// picture larger than the writer takes gets a JPEG too.
TEST(FormatRegistry, RowsSayWhatSaveAsProposes) {
    // The two lists together name 24 codes, as many as there are built-in rows, so a new built-in
    // row belongs in one of them.
    for (int32_t code : {ioTIFF, ioGIF, ioJPEG, ioPCX, ioBMP, ioICO, ioCUR, ioPNG, ioWMF, ioEMF,
                         ioTGA, ioPXM, ioWBMP, ioJP2, ioJ2K, ioPS, ioPDF, ioWEBP})
        EXPECT_TRUE(FindFileFormatEntry(code)->SaveAsKeepsFormat) << code;
    for (int32_t code : {ioDCX, ioRAW, ioPSD, ioHEIF, ioQNT, ioAVIF})
        EXPECT_FALSE(FindFileFormatEntry(code)->SaveAsKeepsFormat) << code;
    EXPECT_FALSE(TIOFormatEntry().SaveAsKeepsFormat) << "a plug-in's row proposes a JPEG";

    const auto webp = FindFileFormatEntry(ioWEBP);
    // The limit applies to each side on its own: 16383 by 16383 fits, but 16384 by 1 does not,
    // however few pixels it has.
    EXPECT_TRUE(webp->Fits(16383, 16383));
    EXPECT_FALSE(webp->Fits(16384, 1));
    EXPECT_FALSE(webp->Fits(1, 16384));
    EXPECT_TRUE(FindFileFormatEntry(ioJPEG)->Fits(100000, 3));
}

TEST(FormatRegistry, GifRowFollowsItsLzwHooks) {
    // The hook is a global, so it is kept here and put back below.
    const auto saved = GifLzwDecoder;
    GifLzwDecoder = nullptr;
    // Brings the row into line with the hook after a change. It is called again once the hook is
    // restored, or the row would go on saying that GIF cannot be read.
    UpdateGifFormatEntry();
    EXPECT_FALSE(FindFileFormatEntry(ioGIF)->CanRead());
    GifLzwDecoder = saved;
    UpdateGifFormatEntry();
}

TEST(TIOParamsVals, FileTypeTextNamesTheFormatAndItsOptions) {
    TIOParamsVals p;
    // Without a file type the text is empty.
    EXPECT_EQ(p.GetFileTypeStr(), QString());
    p.FileType = ioTIFF;
    p.TIFF_Compression = 4;
    // The text is made of the row's full name, an extension in brackets and an option of the
    // format, here the name for compression 4. The property returns the same kind of text as
    // GetFileTypeStr.
    EXPECT_EQ(p.GetProperty(S("FILETYPESTR")), S("TIFF Bitmap (TIF) Group 4 Fax"));
    p.FileType = ioJPEG;
    EXPECT_EQ(p.GetFileTypeStr(), S("JPEG Bitmap (JPG) YCbCr"));
    p.FileType = ioTGA;
    EXPECT_EQ(p.GetFileTypeStr(), S("Targa Bitmap (TGA) Compressed"));
    p.FileType = ioRAW;
    p.RAW_Camera = "Model 5";
    // No file name is set yet, so the row's first extension, CRW, is shown.
    EXPECT_EQ(p.GetFileTypeStr(), S("Camera RAW (CRW) (Model 5)"));
    // A camera RAW file is named by its own extension; another name keeps the row's first.
    for (const auto& [name, text] : {std::pair{"/photos/a.dng", "Camera RAW (DNG) (Model 5)"},
                                     {"b.Nef", "Camera RAW (NEF) (Model 5)"},
                                     {"c.jpg", "Camera RAW (CRW) (Model 5)"}}) {
        // The extension is shown in upper case whatever its case in the name, and folders do not
        // count. "jpg" is no camera RAW extension, so the text falls back to CRW.
        p.FileName = S(name);
        EXPECT_EQ(p.GetFileTypeStr(), S(text)) << name;
    }
}

} // namespace
} // namespace orbipix
