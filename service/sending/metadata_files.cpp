/*
 * Matches whole names except under the "VSS\" prefix, so "conf.dat.bak" fails.
 */
#include "service/sending/metadata_files.h"

bool IsMetadataFile(const wxString& name)
{
    return name == L"simple.map" || name == L"client.log" || name == L"conf.dat" || name.StartsWith(L"VSS\\");
}
