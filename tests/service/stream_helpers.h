// Small streams and data for the data-path stream tests.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "service/streams/status_queue.h"

#include <wx/stream.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Makes repeatable data: the C++ standard fixes the sequence of mt19937, so the same size and seed
// give the same bytes in each run. Tests use different seeds to get unrelated data.
inline std::vector<unsigned char> RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

// Keeps what it is given, taking at most `capacity` bytes in all.
class CollectingOutputStream : public wxOutputStream {
public:
    explicit CollectingOutputStream(std::size_t capacity = SIZE_MAX) : capacity(capacity) {}

    std::vector<unsigned char> bytes;
    std::vector<std::size_t> writeSizes;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        // Takes only what still fits. With a capacity of 150, two writes of 100 bytes take 100 and
        // then 50, and the short count tells the writer that the output is full.
        const std::size_t taken = std::min(size, capacity - bytes.size());
        const auto* data = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), data, data + taken);
        // Records the size asked for, even when less was taken.
        writeSizes.push_back(size);
        return taken;
    }

private:
    std::size_t capacity;
};

// Serves its bytes in reads of at most `chunk` bytes.
class ChunkedInputStream : public wxInputStream {
public:
    ChunkedInputStream(std::vector<unsigned char> bytes, std::size_t chunk) : bytes(std::move(bytes)), chunk(chunk) {}

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        // 10000 bytes with a chunk of 4096 are served as 4096, 4096 and 1808 bytes; the next call
        // finds nothing left and reports the end.
        const std::size_t count = std::min({size, chunk, bytes.size() - position});
        if (count == 0) {
            m_lasterror = wxSTREAM_EOF;
            return 0;
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count, static_cast<unsigned char*>(buffer));
        position += count;
        return count;
    }

private:
    std::vector<unsigned char> bytes;
    std::size_t chunk;
    std::size_t position = 0;
};

// Reads the whole stream in reads of `chunk` bytes.
inline std::vector<unsigned char> ReadAll(wxInputStream& stream, std::size_t chunk = 4096)
{
    std::vector<unsigned char> all;
    std::vector<unsigned char> buffer(chunk);
    for (;;) {
        const std::size_t read = stream.Read(buffer.data(), buffer.size()).LastRead();
        // An empty read ends the loop whether it means the end or an error, so a caller that cares
        // has to ask the stream.
        if (read == 0)
            return all;
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
    }
}

// One message taken from the queue, with its 64-bit value as the byte count.
struct ProgressEvent {
    PipeMessageCode code;
    std::int64_t bytes;
};

// The progress events in the queue, oldest first.
inline std::vector<ProgressEvent> DrainEvents(StatusQueue& queue)
{
    std::vector<ProgressEvent> events;
    // Relies on Pop returning null once the queue is empty. This empties the queue, so a second
    // call returns only what was added since.
    while (std::unique_ptr<PipeMessageBase> message = queue.Pop()) {
        auto* plain = dynamic_cast<PipeMessage*>(message.get());
        // Messages of other types are dropped without a trace.
        if (plain)
            events.push_back({plain->code, plain->value64});
    }
    return events;
}
