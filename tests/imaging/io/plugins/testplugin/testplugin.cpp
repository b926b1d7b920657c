// A plug-in library for the tests, of two trivial formats: "OTP" (read and written) and "OTG"
// (read only). A file is "OTP1", then width, height and pixel format as 32-bit little-endian
// numbers, then the packed rows top first. Built also without one entry point and with another
// interface version, to be refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/io/plugins/iexplugin_abi.h"

namespace {

// The state of one format between IEX_Initialize and IEX_Finalize. IEX_GetInfo hands out the
// addresses of its fields, which is why even fixed values such as the count and the version are
// stored here.
struct Context {
    int32_t index = 0;
    int32_t width = 0, height = 0, format = 0;
    int32_t flags = 0, count = 2, readExif = 0, version = IEX_INTERFACE_VERSION;
    const uint8_t* source = nullptr; // rows handed over for a write
    // Owned by the context and filled by IEX_ExecuteRead, unlike source, which belongs to the
    // caller.
    std::vector<uint8_t> rows;
    IEX_ReadProc read = nullptr;
    IEX_WriteProc write = nullptr;
    IEX_GetParameterProc getParameter = nullptr;
    IEX_SetParameterProc setParameter = nullptr;
    IEX_ProgressProc progress = nullptr;
    void* user = nullptr;
};

// The entry points return nothing, so a failure is reported by raising the caller's abort flag. It
// needs the user pointer from IEX_SetCallBacks.
void Fail(Context* c) {
    *static_cast<IEX_CallbackData*>(c->user)->abort_flag = 1;
}

// Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2. The format is used as an
// index, so callers check first that it lies in 1 to 8.
int32_t RowBytes(const Context* c) {
    static const int32_t bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
    return (c->width * bits[c->format] + 7) / 8;
}

} // namespace

extern "C" {

// Each call makes a separate context, which the caller gives back through IEX_Finalize.
__attribute__((visibility("default"))) void* IEX_Initialize(int32_t formatIndex) {
    Context* c = new Context;
    c->index = formatIndex;
    c->flags = formatIndex == 0 ? IEX_FLAG_READ | IEX_FLAG_WRITE : IEX_FLAG_READ;
    // The grey format leaves the EXIF its files may carry behind the rows to the program.
    c->readExif = formatIndex == 1 ? 1 : 0;
#ifdef TEST_PLUGIN_VERSION
    c->version = TEST_PLUGIN_VERSION;
#endif
    return c;
}

// Frees the rows as well, so pointers got from IEX_GetInfo end here, apart from the name and
// extension texts.
__attribute__((visibility("default"))) void IEX_Finalize(void* context) {
    delete static_cast<Context*>(context);
}

// The numbers are returned as pointers into the context, not as copies, so a later read changes
// what they show. An unknown code gives null.
__attribute__((visibility("default"))) void* IEX_GetInfo(void* context, int32_t code) {
    Context* c = static_cast<Context*>(context);
    switch (code) {
    case IEX_INFO_WIDTH:
        return &c->width;
    case IEX_INFO_HEIGHT:
        return &c->height;
    case IEX_INFO_PIXELFORMAT:
        return &c->format;
    case IEX_INFO_ROWS:
        // Null before a read and after one that stopped at the header.
        return c->rows.empty() ? nullptr : c->rows.data();
    case IEX_INFO_FLAGS:
        return &c->flags;
    case IEX_INFO_NAME:
        // The cast only fits the return type; the text is a literal and must not be written to.
        return const_cast<char*>(c->index == 0 ? "Test picture" : "Test grey picture");
    case IEX_INFO_EXTENSIONS:
        return const_cast<char*>(c->index == 0 ? "otp" : "otg");
    case IEX_INFO_READEXIF:
        return &c->readExif;
    case IEX_INFO_FORMATCOUNT:
        // Counts the formats of the library, so both contexts answer 2.
        return &c->count;
    case IEX_INFO_VERSION:
        return &c->version;
    default:
        return nullptr;
    }
}

// The rows are kept as a pointer and must stay valid until IEX_ExecuteWrite is done; the numbers
// are copied at once. Other codes are ignored.
__attribute__((visibility("default"))) void IEX_SetInfo(void* context, int32_t code, void* value) {
    Context* c = static_cast<Context*>(context);
    if (code == IEX_INFO_ROWS)
        c->source = static_cast<const uint8_t*>(value);
    else if (code == IEX_INFO_WIDTH)
        std::memcpy(&c->width, value, 4);
    else if (code == IEX_INFO_HEIGHT)
        std::memcpy(&c->height, value, 4);
    else if (code == IEX_INFO_PIXELFORMAT)
        std::memcpy(&c->format, value, 4);
}

// Has to come before a read or write, which call these procedures without a null check, except for
// progress. Seek, tell and size go unused because files are handled strictly front to back.
__attribute__((visibility("default"))) void
IEX_SetCallBacks(void* context, IEX_ProgressProc progress, IEX_ReadProc read, IEX_WriteProc write,
                 IEX_SeekProc, IEX_TellProc, IEX_SizeProc, IEX_GetParameterProc getParameter,
                 IEX_SetParameterProc setParameter, void* user) {
    Context* c = static_cast<Context*>(context);
    c->progress = progress;
    c->read = read;
    c->write = write;
    c->getParameter = getParameter;
    c->setParameter = setParameter;
    c->user = user;
}

__attribute__((visibility("default"))) void IEX_ExecuteRead(void* context, int32_t preview) {
    Context* c = static_cast<Context*>(context);
    uint8_t head[16];
    // The magic is compared only when all 16 bytes have arrived.
    if (c->read(head, 16, c->user) != 16 || std::memcmp(head, "OTP1", 4) != 0)
        return Fail(c);
    std::memcpy(&c->width, head + 4, 4);
    std::memcpy(&c->height, head + 8, 4);
    std::memcpy(&c->format, head + 12, 4);
    // The grey format takes only grey pictures.
    if (c->width < 1 || c->height < 1 || c->width > 65535 || c->height > 65535 || c->format < 1 ||
        c->format > 8 || (c->index == 1 && c->format != 3))
        return Fail(c);
    // Says where it was asked to read from, as a parameter the test can see.
    char name[IEX_PARAM_VALUE_SIZE];
    c->getParameter("FILENAME", name, c->user);
    if (std::strlen(name) >= IEX_PARAM_VALUE_SIZE)
        return Fail(c);
    c->setParameter("TIFF_DOCUMENTNAME", name, c->user);
    // With -1 the read ends here: the size, format and document name are set, but there are no
    // rows.
    if (preview == -1)
        return;
    const size_t size = size_t(RowBytes(c)) * size_t(c->height);
    c->rows.resize(size);
    // Fewer bytes than the header promises make the read fail. For the grey format the position is
    // now just behind the rows, where EXIF may follow.
    if (size_t(c->read(c->rows.data(), int32_t(size), c->user)) != size)
        return Fail(c);
    if (c->progress != nullptr)
        c->progress(100, c->user);
}

// Needs the size, pixel format and rows set through IEX_SetInfo. The format check also keeps
// RowBytes inside its table.
__attribute__((visibility("default"))) void IEX_ExecuteWrite(void* context) {
    Context* c = static_cast<Context*>(context);
    if (c->source == nullptr || c->format < 1 || c->format > 8)
        return Fail(c);
    uint8_t head[16] = {'O', 'T', 'P', '1'};
    std::memcpy(head + 4, &c->width, 4);
    std::memcpy(head + 8, &c->height, 4);
    std::memcpy(head + 12, &c->format, 4);
    const int32_t size = RowBytes(c) * c->height;
    // The rows are written only after the whole header went out, and a short count from either
    // write is a failure.
    if (c->write(head, 16, c->user) != 16 || c->write(c->source, size, c->user) != size)
        Fail(c);
}

__attribute__((visibility("default"))) void IEX_ExecuteTry(void) {}

#ifndef TEST_PLUGIN_MISSING_CALL
// Takes no part in reading or writing, but the loader refuses a library without it, which the
// build that leaves it out shows.
__attribute__((visibility("default"))) void IEX_AddParameter(void) {}
#endif

} // extern "C"
