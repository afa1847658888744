#include "service/prepare/file_lookahead.h"

#include <algorithm>

namespace {

// Small enough that a window's look-ups hold a read lock well under a
// millisecond; large enough that the transaction's own calls vanish.
constexpr std::size_t kWindowFiles = 64;

bool InWindow(std::size_t index, std::size_t start, std::size_t size)
{
    return index >= start && index - start < size;
}

} // namespace

FileLookahead::FileLookahead(const FilesToPrepare& files, SqliteManifest& manifest, FileStateDb& fileStates)
    : files(files), manifest(manifest), fileStates(fileStates)
{
}

std::unique_ptr<PatchInfo> FileLookahead::GetNewestVersion(std::size_t index, std::int32_t& checksum)
{
    if (!InWindow(index, versionsStart, versions.size())) {
        versionsStart = index;
        versions = manifest.GetNewestVersions(WindowFrom(index));
        // A window that could not be read (logged) leaves the file to its own look-up.
        if (versions.empty())
            return manifest.GetPatchInfo(files[index], -1, &checksum);
    }
    StoredVersion& stored = versions[index - versionsStart];
    checksum = stored.checksum;
    return std::move(stored.version);
}

int FileLookahead::GetFileState(std::size_t index)
{
    if (!InWindow(index, statesStart, states.size()) || statesWriteCount != FileStateDb::GetWriteCount()) {
        statesStart = index;
        states = fileStates.GetFileStates(WindowFrom(index), statesWriteCount);
        if (states.empty())
            return fileStates.GetFileState(files[index]);
    }
    return states[index - statesStart];
}

std::span<const wxString> FileLookahead::WindowFrom(std::size_t index)
{
    // Only the files added so far: the list may grow meanwhile.
    window.resize(std::min(kWindowFiles, files.size() - index));
    for (std::size_t offset = 0; offset < window.size(); ++offset)
        window[offset] = files[index + offset];
    return window;
}
