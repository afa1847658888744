// EncodedFileLine: the files the preparation thread has encoded and whose
// shares the pool may still be writing, in the order they were encoded.
// Each comes out finished, as a record, once it and every file before it
// are written, so the prepared-file queue gets the records in the order of
// the file list while the next file is read. A file that failed to begin
// (null) takes its turn too, so its error comes out in order.
//
// At most as many files wait as the pool hands batches over at a time;
// adding one more waits for the oldest. Each waiting file holds its twelve
// share files open.
//
// Thread-safety: used by the preparation thread only.
#pragma once

#include "service/prepare/encoded_file.h"
#include "service/streams/share_pool.h"

#include <deque>
#include <functional>
#include <memory>

class EncodedFileLine {
public:
    // Takes a finished file's record; null when the file failed (logged
    // when it finished).
    using Finished = std::function<void(std::unique_ptr<PreparedFile> record)>;

    explicit EncodedFileLine(const SharePool& pool);
    // Drops the files still waiting: no record, and their share files
    // vanish (the thread was asked to stop).
    ~EncodedFileLine() = default;
    EncodedFileLine(const EncodedFileLine&) = delete;
    EncodedFileLine& operator=(const EncodedFileLine&) = delete;

    // Queues a file (null: it failed) with what takes its record, then
    // finishes the written files at the front, waiting for the oldest
    // while the line is full.
    void Add(std::unique_ptr<EncodedFile> file, Finished finished);
    // Finishes every file, in order.
    void FinishAll();
    bool Empty() const { return files.empty(); }

private:
    struct Entry {
        std::unique_ptr<EncodedFile> file;
        Finished finished;
    };
    void FinishFront();

    const std::size_t capacity;
    std::deque<Entry> files;
};
