#include "service/prepare/files_to_prepare.h"

#include "runtime/text/name_key.h"

wxString FilesToPrepare::operator[](std::size_t index) const
{
    return NameOfKey(*keys[index]);
}
