/*
 * Builds the filter device's name from the product prefix and converts paths between plain and NT
 * form; a path already in the wanted form comes back unchanged.
 */
#include "runtime/filter/filter_interface.h"

#include "runtime/folders/data_files.h"

wxString GetFilterDeviceName()
{
    return wxString::Format(L"\\\\.\\%sfilter", GetProductPrefixText());
}

wxString ToNtPath(const wxString& path)
{
    return path.StartsWith(kNtPathPrefix) ? path : kNtPathPrefix + path;
}

wxString FromNtPath(const wxString& path)
{
    wxString rest;
    return path.StartsWith(kNtPathPrefix, &rest) ? rest : path;
}
