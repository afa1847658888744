/*
 * Tests the name itself before asking the manifest, which holds metadata files too and would make
 * them Deleted.
 */
#include "service/sending/deselected_files.h"

#include "service/sending/metadata_files.h"
#include "stores/manifest/sqlite_manifest.h"

DeselectedFile ClassifyDeselectedFile(const wxString& name, SqliteManifest& manifest)
{
    if (IsMetadataFile(name))
        return DeselectedFile::Kept;
    return manifest.HasFile(name) ? DeselectedFile::Deleted : DeselectedFile::Forgotten;
}
