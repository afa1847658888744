// The writers of this machine. Linux programs do not announce themselves
// to a shadow-copy service, so a writer is a definition file: one writer
// metadata document (writer_metadata.h gives the schema) per file named
// "*.xml" in the folder "writers" of the Config folder. The service runs as
// root and trusts only what root alone can write: a file is read only when
// it and its folder are owned by root (or by the owner of a test machine's
// root) and writable by nobody else, and no link leads to it. No writer is
// installed by default.
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

#include <vector>

// The Windows path of the folder.
wxString GetWriterDefinitionFolder();

struct WriterDefinition {
    wxString fileName;
    wxString text;
};

// The definition files in name order; a file that cannot be read, is
// larger than 1 MiB or is not protected is left out with a warning.
std::vector<WriterDefinition> LoadWriterDefinitions();
