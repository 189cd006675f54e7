/*
 * Keeps the ring as a read index, a write index and a full flag, since equal indices mean either
 * empty or full. Write sets the flag when it catches up with the read index, and Remove of at
 * least one byte clears it.
 */
#include "AfCircularBuffer.h"

#include <cstring>

// A non-positive Size gives a ring of size 0, which refuses every write.
TAfCircularBuffer::TAfCircularBuffer(int Size)
    : storage_(std::make_unique<uint8_t[]>(Size > 0 ? size_t(Size) : 1)), size_(Size > 0 ? Size : 0)
{
}

int TAfCircularBuffer::Used() const
{
    if (full_)
        return size_;
    // Wrapped case, e.g. size 8, read 6, write 2: 2 + 8 - 6 = 4 bytes held.
    return write_ >= read_ ? write_ - read_ : write_ + size_ - read_;
}

int TAfCircularBuffer::LinearUsed() const
{
    return full_ || write_ < read_ ? size_ - read_ : write_ - read_;
}

void TAfCircularBuffer::Advance(int& index, int n) const
{
    index = index + n < size_ ? index + n : index + n - size_;
}

bool TAfCircularBuffer::Remove(int n)
{
    const int used = Used();
    if (n < 0 || used < n)
        return false;
    Advance(read_, n);
    if (n > 0)
        full_ = false;
    return true;
}

bool TAfCircularBuffer::Write(const void* data, int n)
{
    if (n < 1 || n > Free())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int tail = size_ - write_;
    if (write_ < read_ || tail >= n) {
        std::memcpy(storage_.get() + write_, bytes, size_t(n));
    } else {
        std::memcpy(storage_.get() + write_, bytes, size_t(tail));
        std::memcpy(storage_.get(), bytes + tail, size_t(n - tail));
    }
    Advance(write_, n);
    full_ = read_ == write_;
    return true;
}

void TAfCircularBuffer::Clear()
{
    read_ = 0;
    write_ = 0;
    full_ = false;
}
