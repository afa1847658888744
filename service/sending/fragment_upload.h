// SendFragments: the upload of the requested shares of one prepared file,
// each as a header line, a size line and the share file's bytes, paced by
// the upload-rate limit of the moment (which depends on whether a user is
// at the machine, both read again after 100 ms) and measured for the
// stored bandwidth.
//
// Thread-safety: runs on the backup session's thread.
#pragma once

#include "net/socket/socket_client.h"
#include "runtime/pipe/throughput_meter.h"
#include "service/prepare/prepared_file.h"
#include "service/streams/held_status_queue.h"

#include <cstdint>
#include <limits>
#include <set>

// The upload-rate limit and the user's activity as last read, shared by a
// session's uploads: each read checks the settings' change watch, and a
// session sends hundreds of small files in the time a read stays good.
struct UploadLimitLook {
    bool active = false;
    int limit = -1;
    std::int64_t lookedAt = std::numeric_limits<std::int64_t>::min() / 2; // never
};

// The share size that fits a patch size: ceil(patchSize / 9).
std::int64_t ShareSizeOf(std::int64_t patchSize);

// Uploads the fragments of indices in ascending order. REQUIRES: every
// index below 12, as the session checks what the servers asked for: the
// record's shares are indexed with them. withDigest: the
// header carries the share's SHA-1 (servers newer than 1.0.4.0).
// bytesAccounted grows by what was sent. The last bytes may wait in the
// connection's send buffer: the caller flushes it before waiting for the
// server. 0, -9 when asked to stop, -13
// when a share's size or bytes cannot be read (a share ending before its
// size included), 6 when the size does not fit the patch size,
// FragmentSendFailed when a send failed.
std::int32_t SendFragments(HeldStatusQueue& events, std::int64_t& bytesAccounted, SocketClient& connection,
                           bool withDigest, const PreparedFile& record, const std::set<int>& indices,
                           ThroughputMeter& meter, UploadLimitLook& look);

// Stores the meter's rate as the machine's bandwidth when it covers more
// than 4999 ms and at least 524288 bytes; true when it did.
bool StoreMeasuredBandwidth(const ThroughputMeter& meter);
