/*
 * Reads the restored copies one after another, computes an MD5 for each and compares it with the
 * hash in its row. HashRestoredFiles drives the loop and owns the single progress object, which
 * HashFile feeds block by block, so the gauge runs over all files together. A cancel travels back
 * the same way: the dialog reports it to the progress object, HashFile stops reading and the loop
 * returns false.
 */
#include "conf/panels/restore_verify_hashing.h"

#include "conf/panels/gauge_shift.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/streams/md5_output_stream.h"
#include "runtime/streams/null_stream.h"

#include <wx/progdlg.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr std::size_t BlockSize = 65536;
// Drawing the dialog costs more than hashing a block: it is shown anew, and
// asked for a cancel, at most this often.
constexpr std::chrono::milliseconds UpdateInterval(50);

// The progress dialog of the hashing, updated at most every interval.
class HashingProgress {
public:
    // Members are initialised in the order of their declaration, so shift must stay declared
    // before dialog, whose range uses it. With a shift of 1, a total of 3,000,000,000 bytes
    // becomes a range of 1,500,000,000, which fits an int.
    HashingProgress(wxWindow* panel, std::int64_t total)
        : shift(GaugeShift(total)),
          dialog(wxS("Verifying..."), wxS("Hashing restored files; please wait..."),
                 int(static_cast<std::uint64_t>(total) >> shift), panel, wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_SMOOTH),
          total(total)
    {
    }

    // False once the user cancelled.
    bool Hashed(std::size_t bytes)
    {
        // Counted even when the dialog is not redrawn, so the next update shows the blocks skipped
        // in between.
        bytesHashed += std::int64_t(bytes);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastUpdate < UpdateInterval)
            return true;
        lastUpdate = now;
        // What is on disk now may exceed the restore's total.
        return dialog.Update(int(static_cast<std::uint64_t>(std::min(bytesHashed, total)) >> shift));
    }

private:
    std::int32_t shift;
    wxProgressDialog dialog;
    std::int64_t total;
    std::int64_t bytesHashed = 0;
    // Starts at the clock's epoch rather than at the current time, so the first block is normally
    // shown at once.
    std::chrono::steady_clock::time_point lastUpdate;
};

enum class HashOutcome { Hashed, NotFound, Cancelled };

// The MD5 of the file at place, each block reported to progress.
HashOutcome HashFile(const wxString& place, wxString& digest, HashingProgress& progress)
{
    // An empty place is never opened. A file that exists but cannot be opened, for instance
    // because another process holds it open for writing, counts as not found too.
    HANDLE file = place.empty() ? INVALID_HANDLE_VALUE
                                : CreateFileW(place.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HashOutcome::NotFound;
    wxNullStream sink;
    wxMD5OutputStream md5(sink);
    std::vector<char> block(BlockSize);
    HashOutcome outcome = HashOutcome::Hashed;
    DWORD read = 0;
    // A successful read of 0 bytes marks the end. A file of 150,000 bytes arrives as blocks of
    // 65,536, 65,536 and 18,928; an empty file skips the loop and gets the digest of no data.
    while (ReadFile(file, block.data(), DWORD(block.size()), &read, nullptr) && read > 0) {
        md5.Write(block.data(), read);
        if (!progress.Hashed(read)) {
            outcome = HashOutcome::Cancelled;
            break;
        }
    }
    // A cancel leaves the loop by break, not by return, so the handle is closed in that case as
    // well; the partial digest is then ignored by the caller.
    CloseHandle(file);
    digest = md5.GetHexDigest();
    return outcome;
}

} // namespace

bool HashRestoredFiles(wxWindow* panel, std::vector<VerifyEntry>& entries, std::int64_t total, VerifyCounts& counts)
{
    HashingProgress progress(panel, total);
    for (VerifyEntry& entry : entries) {
        wxString digest;
        switch (HashFile(entry.place, digest, progress)) {
        case HashOutcome::Cancelled:
            return false;
        case HashOutcome::NotFound:
            LogError("Verify: %s was not restored", entry.row.filename);
            entry.row.hash.clear();
            ++counts.notFound;
            // Inside the switch, continue moves on to the next entry, while the break of the
            // Hashed case only leaves the switch and reaches the comparison.
            continue;
        case HashOutcome::Hashed:
            break;
        }
        if (digest == entry.row.hash) {
            ++counts.correct;
        } else {
            // Logged before the assignment below, which overwrites the backup-time hash in the
            // row.
            LogError("VERIFY ERROR: %s: backup md5 = %s, restore md5 = %s", entry.row.filename, entry.row.hash,
                     digest);
            entry.row.hash = digest;
            ++counts.incorrect;
        }
    }
    return true;
}
