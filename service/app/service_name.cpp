/*
 * Joins the product prefix and "backup", asking for the prefix on each call.
 */
#include "service/app/service_name.h"

#include "runtime/folders/data_files.h"

wxString GetServiceName()
{
    return GetProductPrefixText() + L"backup";
}
