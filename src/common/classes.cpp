/*
 * Builds the exact-count and copying operations of a stream on its virtual Read, Write and Seek,
 * and implements a stream over a byte vector. ReadBuffer and WriteBuffer turn a short transfer
 * into an exception, and the copying methods rely on them to stop at the first failure.
 */
#include "common/classes.h"

#include <algorithm>
#include <cstring>

#include <QStringLiteral>

#include "common/exceptions.h"

namespace orbipix {

// Measures by seeking to the end and back, so a stream that can't seek cheaply should override it.
int64_t TStream::Size() {
    const int64_t here = Seek(0, soCurrent);
    const int64_t end = Seek(0, soEnd);
    Seek(here, soBeginning);
    return end;
}

void TStream::SetSize(int64_t) {
    throw EStreamError(QStringLiteral("Stream size cannot be set"));
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

// Copies in pieces of at most 64 KB: 150000 bytes go as 65536, 65536 and 18928. If one fails, the
// pieces before it stay written. An empty source with count 0 copies nothing and returns 0.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 1 << 16;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= Size())
        return 0;
    const int64_t n = std::min(count, Size() - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    const int64_t end = position_ + count;
    if (position_ == Size()) { // appending: the bytes are copied once, with no zero-fill first
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        data_.insert(data_.end(), bytes, bytes + count);
        position_ = end;
        return count;
    }
    // Growing zero-fills any gap: with 4 bytes held, writing 2 at position 10 makes the size 12
    // and bytes 4 to 9 zero.
    if (end > Size())
        data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent)
        base = position_;
    else if (origin == soEnd)
        base = Size();
    // A position before the start is clamped; past the end is allowed (a write fills the gap).
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
    // Shrinking pulls the position back to the new end; growing leaves it alone.
    position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
    data_.clear();
    position_ = 0;
}

// Replaces the contents with the whole source, wherever that stood, and rewinds this stream for
// reading.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t n = source.Size();
    data_.resize(static_cast<size_t>(n));
    source.ReadBuffer(data_.data(), n);
    position_ = 0;
}

// Writes all the bytes whatever the position here, starting where the target stands.
void TMemoryStream::SaveToStream(TStream& target) const {
    target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

} // namespace orbipix
