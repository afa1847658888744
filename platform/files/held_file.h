// HeldFile: the bytes and file pointer of a private file (CreatePrivateFile)
// while it lives in the process's memory rather than in the file system, as
// a small temporary file lives in the cache. Creating, writing and reading
// it costs no system call, no inode and no file-system event; the file
// moves to disk (files.cpp) when it would grow past kMaxBytes or when all
// held files together would take more than kBudget.
//
// The budget counts what the buffers allocate, through one process-wide
// atomic counter; a held file gives its share back when cut to nothing or
// destroyed.
//
// Thread-safety: one thread at a time uses a held file (a handle is not
// shared); the budget may be taken and given back from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

class HeldFile {
public:
    static constexpr std::int64_t kMaxBytes = 64 * 1024;
    static constexpr std::int64_t kBudget = 16 * 1024 * 1024;

    HeldFile();
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Makes room for the file to reach end bytes. False, with nothing
    // changed, when end is past kMaxBytes or the budget cannot cover it.
    bool Reserve(std::int64_t end);
    // Writes at the pointer and moves it; a gap before the pointer reads as
    // zeros. REQUIRES: Reserve(Position() + count).
    void Write(const void* data, std::size_t count);
    // Reads from the pointer, up to the end; the count read.
    std::size_t Read(void* buffer, std::size_t count);
    // Cuts the file at the pointer, or extends it with zeros to there.
    // REQUIRES: Reserve(Position()).
    void SetEnd();

    std::int64_t Position() const { return position; }
    void SetPosition(std::int64_t offset) { position = offset; }
    std::int64_t Size() const { return std::int64_t(bytes.size()); }
    const char* Data() const { return bytes.data(); }
    const timespec& Created() const { return created; }
    const timespec& Written() const { return written; }

    // What all held files take together.
    static std::int64_t BytesHeld();

private:
    void Release();

    std::vector<char> bytes;
    // The capacity taken from the budget; bytes has that much reserved.
    std::size_t counted = 0;
    std::int64_t position = 0;
    timespec created;
    timespec written;
};
