// The write queue of a serial port: a fixed ring of bytes, allocated once.
// Writing is all-or-nothing; the oldest bytes are read in place, up to the
// end of the storage at a time (a wrapped content takes two reads).
#pragma once

#include <cstdint>
#include <memory>

class TAfCircularBuffer {
public:
    explicit TAfCircularBuffer(int Size);

    int Size() const { return size_; }
    int Used() const;
    int Free() const { return size_ - Used(); }
    // Bytes that can be read in place from ReadPtr without wrapping.
    int LinearUsed() const;
    const uint8_t* ReadPtr() const { return storage_.get() + read_; }

    // Drops the n oldest bytes; false (dropping nothing) when fewer are held.
    bool Remove(int n);
    // Appends n bytes; false (writing nothing) when n < 1 or n > Free.
    bool Write(const void* data, int n);
    void Clear();

private:
    void Advance(int& index, int n) const;

    std::unique_ptr<uint8_t[]> storage_;
    int size_;
    int read_ = 0;
    int write_ = 0;
    bool full_ = false;
};
