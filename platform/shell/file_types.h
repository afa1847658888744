// What the system knows of a kind of file by its name's extension: the
// description that type columns show and the desktop icon-theme name of
// its icon. The desktop's registry reads the content types of the desktop
// (GIO over the shared MIME database); a test puts a registry of its own
// in its place.
//
// Thread-safety: GetFileTypeRegistry and the desktop's registry are safe
// from any thread; a registry a test sets must be as safe.
#pragma once

#include <memory>
#include <string>

struct FileType {
    std::wstring description;
    std::wstring iconName;
};

class FileTypeRegistry {
public:
    virtual ~FileTypeRegistry() = default;
    // The type of files with this extension ("txt", no dot); false when
    // none is known, as for the empty extension.
    virtual bool GetFileType(const std::wstring& extension, FileType& type) = 0;
};

// The process's registry; the desktop's until SetFileTypeRegistry.
std::shared_ptr<FileTypeRegistry> GetFileTypeRegistry();
// null puts the desktop's back.
void SetFileTypeRegistry(std::shared_ptr<FileTypeRegistry> registry);
