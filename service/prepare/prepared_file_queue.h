// PreparedFileQueue: carries prepared files from the preparation thread
// (the one producer) to the sending thread (the one consumer) of a backup
// run, with back-pressure on both sides. The producer waits while 1500
// records (fewer when the process may not hold their share files open) or
// 60 MiB of patch data are queued; the consumer waits until 500
// records or 20 MiB are queued, or the producer has finished, and then
// takes a batch of at most 500 records and 20 MiB (at least one record,
// however large). Each side wakes as soon as the other makes what it waits
// for happen, looks again at least every 100 ms, and gives up when its
// thread is asked to stop. Records of an earlier batch that the consumer
// still lets go take the producer's room until they are gone.
//
// Thread-safety: one producer and one consumer thread (EndLettingGo from
// any thread); every field is guarded by lock, which the waits release.
#pragma once

#include "service/prepare/prepared_file.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class PreparedFileQueue {
public:
    static constexpr std::int64_t kMaxEntries = 1500;
    static constexpr std::int64_t kMaxQueuedBytes = 62914560; // 60 MiB
    static constexpr std::int64_t kBatchEntries = 500;
    static constexpr std::int64_t kBatchBytes = 20971520; // 20 MiB

    // Raises the process's open-handle limit to what the queued records'
    // share handles may need; when it cannot, queues fewer records (with
    // a warning).
    PreparedFileQueue();
    PreparedFileQueue(const PreparedFileQueue&) = delete;
    PreparedFileQueue& operator=(const PreparedFileQueue&) = delete;

    // Queues the record once there is room. False when the calling thread
    // was asked to stop; the record is destroyed then, and its share files
    // vanish. The queue takes the record itself rather than a copy with
    // duplicated handles: the copy cost the preparation thread twelve
    // duplications and, destroying its own record, thirteen file deletions
    // per file, more than a small file's whole encoding.
    // beforeWaiting, when given, is called before the first wait for room,
    // without the queue's lock.
    bool Push(std::unique_ptr<PreparedFile> record, const std::function<void()>& beforeWaiting = nullptr);

    // The next batch, in queue order. Empty when the calling thread was
    // asked to stop, or once the queue is finished and empty.
    std::vector<std::unique_ptr<PreparedFile>> PopBatch();

    // Records of an earlier batch the consumer lets go while it holds the
    // next: they keep their share files open until EndLettingGo, and take
    // the producer's room meanwhile, so that the descriptors stay within
    // the queue, one batch and the files being encoded.
    void StartLettingGo(std::int64_t records);
    void EndLettingGo(std::int64_t records);

    // The producer's last word: nothing more will be pushed.
    void MarkFinished();

    // How many records the producer may queue.
    std::int64_t GetMaxEntries() const { return maxEntries; }

    // A side waits now for the other (for tests, which must not guess it
    // from time).
    bool IsProducerWaiting();
    bool IsConsumerWaiting();

private:
    // REQUIRES: lock held.
    bool HasRoom() const;
    bool HasBatch() const;
    std::vector<std::unique_ptr<PreparedFile>> TakeBatch();

    std::int64_t maxEntries = kMaxEntries;
    std::mutex lock;
    // Notified when what a waiting side waits for comes true, and at the end.
    std::condition_variable_any changed;
    bool producerWaits = false;
    bool consumerWaits = false;
    std::int64_t count = 0;
    std::int64_t queuedBytes = 0;
    std::int64_t lettingGo = 0;
    bool finished = false;
    std::list<std::unique_ptr<PreparedFile>> entries;
};
