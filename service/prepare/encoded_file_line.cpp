/*
 * Finishes encoded files strictly from the front of a queue, so one that is already written still
 * waits behind an older one that is not.
 */
#include "service/prepare/encoded_file_line.h"

EncodedFileLine::EncodedFileLine(const SharePool& pool) : capacity(pool.BatchLimit()) {}

void EncodedFileLine::Add(std::unique_ptr<EncodedFile> file, Finished finished)
{
    files.push_back({std::move(file), std::move(finished)});
    while (!files.empty() && (files.size() > capacity || !files.front().file || files.front().file->Written()))
        FinishFront();
}

void EncodedFileLine::FinishAll()
{
    while (!files.empty())
        FinishFront();
}

void EncodedFileLine::FinishFront()
{
    Entry entry = std::move(files.front());
    // Removed before the callback runs, which therefore sees the line without this file.
    files.pop_front();
    entry.finished(entry.file ? entry.file->Finish() : nullptr);
}
