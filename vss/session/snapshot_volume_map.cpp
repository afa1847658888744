/*
 * Translates a live path into its snapshot path by splitting off the volume root and looking up
 * that volume's GUID path in the map.
 */
#include "vss/session/snapshot_volume_map.h"

#include "runtime/system/volume_paths.h"
#include "vss/session/component_files.h"

wxString SnapshotVolumeMap::GetSnapshotPath(const wxString& livePath) const
{
    wxString root;
    wxString rest;
    if (!SplitVolumePath(livePath, root, rest))
        return livePath;
    const wxString volume = GetVolumeGuidName(root);
    const auto found = volume.empty() ? volumes.end() : volumes.find(volume);
    return found == volumes.end() ? livePath : found->second + rest;
}
