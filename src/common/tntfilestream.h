// The file stream of every file the program reads or writes by name, with the retrying opens
// that ride out a file held for a moment by another program or by another of our own threads.
// A stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "common/classes.h"
#include "common/widefiles.h"

namespace orbipix {

class TTntFileStream : public TStream {
public:
    // fmCreate creates or empties the file; over a read-only file it clears the read-only
    // attribute and tries once more (this form serves the program's own files). Any other mode
    // opens an existing file (widefiles.h). Raises EFCreateError "Cannot create file %s" or
    // EFOpenError "Cannot open file %s" with the expanded name.
    TTntFileStream(const QString& name, uint16_t mode);

    // Opens an existing file for reading, others may read: up to 8 tries 1000 ms apart while
    // the file is busy; a missing file fails at once. Raises EFOpenError with the name as given.
    static std::unique_ptr<TTntFileStream> CreateRetryRead(const QString& name);

    // Writes a user's file: up to 6 tries 1000 ms apart while the existing file is busy; a
    // missing folder fails at once, and so does a read-only file (its protection is never
    // cleared). The bytes go to a new file beside the old one, which takes the old one's name,
    // permissions and owner when the stream is committed, so a failed save leaves the old file
    // whole. Where a new file cannot stand in for the old one (a folder closed to new files, a
    // file with several names, an owner that cannot be kept), the old file is written over in
    // place, its bytes kept aside and put back when the write fails or is discarded. Raises
    // EFCreateError with the name as given.
    static std::unique_ptr<TTntFileStream> CreateRetryWrite(const QString& name);

    // Opens an existing file for reading and writing in place, sharing nothing, with the tries
    // of CreateRetryWrite; a read-only file fails at once. Raises EFOpenError.
    static std::unique_ptr<TTntFileStream> CreateRetryReadWrite(const QString& name);

    // A stream from CreateRetryWrite that is neither committed nor discarded is committed when
    // it is destroyed normally (errors then go unreported) and discarded when it is destroyed by
    // an exception passing through.
    ~TTntFileStream() override;
    TTntFileStream(const TTntFileStream&) = delete;
    TTntFileStream& operator=(const TTntFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // Raises EOSError when the file cannot take the size.
    void SetSize(int64_t newSize) override;

    int Handle() const { return handle_; }

    // For a stream from CreateRetryWrite: puts the written file in place of the named one now
    // (later writes go to it in place). Raises EFCreateError when that fails, a write of the
    // stream having fallen short among the causes; the old file is then untouched. Does nothing
    // for other streams or when already done.
    void Commit();
    // For a stream from CreateRetryWrite: drops what was written; the named file stays as it
    // was.
    void Discard();

    // The wait between tries; tests replace it to count the waits instead of waiting.
    using TRetrySleep = void (*)(int milliseconds);
    static TRetrySleep RetrySleep;

    // While one lives, a busy file is tried once on this thread instead of being waited for: the
    // window's thread, which hands a file it finds busy to a worker that waits for it.
    class TNoBusyWait {
    public:
        TNoBusyWait();
        ~TNoBusyWait();
        TNoBusyWait(const TNoBusyWait&) = delete;
        TNoBusyWait& operator=(const TNoBusyWait&) = delete;
        // A file was found busy on this thread since this one began.
        bool MetBusyFile() const;

    private:
        int metBefore_;
    };

private:
    struct TReplacement;

    TTntFileStream() = default;
    int BeginReplace(const QString& target);
    TReplacement* InPlace() const;

    int handle_ = -1;
    bool writeFailed_ = false;
    std::unique_ptr<TReplacement> replacement_;
};

} // namespace orbipix
