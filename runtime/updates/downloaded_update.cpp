/*
 * Decides whether a file in the update folder is the one its signed manifest describes.
 * CheckDownloadedUpdate tests the path's form, the folder, the key, the signed manifest, the name
 * and last the update's bytes, and the first failure ends it with a reason. IsSignedUpdateCommand
 * compares a command line with a manifest it takes as already verified.
 */
#include "runtime/updates/downloaded_update.h"

#include "platform/drives/drive_map.h"
#include "platform/modules/module_path.h"
#include "platform/process/command_line_arguments.h"
#include "platform/security/trusted_file.h"
#include "platform/temp/private_folder.h"
#include "runtime/folders/data_files.h"
#include "runtime/text/sha256_hex.h"

#include <wx/wxcrt.h>

#include <iterator>

namespace {

constexpr std::size_t MaxKeySize = 4 * 1024;

bool ReadTrusted(const wxString& windowsPath, std::size_t maxSize, std::string& contents, std::string& canonical)
{
    std::string posixPath;
    return ToPosixPath(windowsPath.ToStdWstring(), posixPath) && ReadTrustedFile(posixPath, maxSize, contents, canonical);
}

// name in the running program's folder; empty when it has no path.
wxString BesideProgram(const wxString& name)
{
    wchar_t path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    // A path too long for the buffer is cut and reported with the buffer's size, so that length
    // counts as failure too.
    if (length == 0 || length >= std::size(path))
        return wxString();
    return wxString(path, length).BeforeLast(L'\\') + L"\\" + name;
}

bool Refuse(wxString& reason, const wxString& why)
{
    reason = why;
    return false;
}

} // namespace

wxString DownloadedUpdateName(const std::string& manifestText, const UpdateManifest& manifest)
{
    // Searched from the end: "setup.1.exe" gives "exe", while a name without a dot or with a final
    // one gives an empty extension.
    const int dot = manifest.name.Find(L'.', true);
    const wxString extension = dot == wxNOT_FOUND ? wxString() : manifest.name.Mid(size_t(dot) + 1);
    if (extension.empty())
        return wxString();
    // The bound comes first because wxIsalnum alone may accept letters outside ASCII.
    for (const wxUniChar c : extension)
        if (c.GetValue() >= 0x80 || !wxIsalnum(c))
            return wxString();
    return GetProductPrefixText() + L"-update-" + ComputeSha256Hex(manifestText) + L"." + extension;
}

bool CheckDownloadedUpdate(const wxString& path, const wxString& keyPath, CheckedUpdate& update, wxString& reason)
{
    // Without a backslash, slash is -1: the whole path becomes the name and the folder stays
    // empty.
    const int slash = path.Find(L'\\', true);
    const wxString folder = slash == wxNOT_FOUND ? wxString() : path.Left(size_t(slash));
    const wxString name = path.Mid(size_t(slash + 1));
    const wxString updateFolder = GetUpdateFolder();
    // An empty update folder is refused first, since it would equal the empty folder of a bare
    // name. The folder is compared without regard to case, the name's prefix exactly.
    if (updateFolder.empty() || GetProductPrefixText().empty() || folder.CmpNoCase(updateFolder) != 0 ||
        !name.StartsWith(GetProductPrefixText() + L"-update-"))
        return Refuse(reason, "not a downloaded update");
    std::wstring failedAt;
    if (!IsSafeFolderPath(folder.ToStdWstring(), 0, failedAt))
        return Refuse(reason, "others could change " + wxString(failedAt));

    std::string key;
    std::string ignored;
    if (!ReadTrusted(keyPath, MaxKeySize, key, ignored))
        return Refuse(reason, "no trusted update key at " + keyPath);
    std::string manifestText;
    std::string signature;
    if (!ReadTrusted(path + L".manifest", MaxUpdateManifestSize, manifestText, ignored) ||
        !ReadTrusted(path + L".manifest.sig", MaxUpdateSignatureSize, signature, ignored))
        return Refuse(reason, "the manifest or its signature is missing or others could change it");
    UpdateManifest manifest;
    // Fills in the reason itself on failure. The manifest's fields are used only after this call
    // succeeds.
    if (!VerifyUpdateManifest(manifestText, signature, key, manifest, reason))
        return false;
    // Ties the name to this manifest's text. An empty result cannot match, since name is known to
    // start with the prefix.
    if (DownloadedUpdateName(manifestText, manifest) != name)
        return Refuse(reason, "the file is not named for its manifest");
    // Filled apart from the caller's object, so a refusal leaves update unchanged.
    CheckedUpdate read;
    // The update's own path, not one a link leads to: the folder was checked.
    std::string posixPath;
    if (!ToPosixPath(path.ToStdWstring(), posixPath) || !ReadTrusted(path, MaxUpdateSize, read.contents, read.posixPath) ||
        read.posixPath != posixPath)
        return Refuse(reason, "the update file is missing or others could change it");
    // Hashes the bytes in memory, the same ones the caller receives, so a later change to the file
    // does not affect them.
    if (ComputeSha256Hex(read.contents) != manifest.sha256)
        return Refuse(reason, "the update file is not the one its manifest names");
    read.manifest = std::move(manifest);
    update = std::move(read);
    return true;
}

bool IsSignedUpdateCommand(const wxString& command, const wxString& path, const UpdateManifest& manifest)
{
    const std::vector<std::wstring> arguments = SplitCommandLine(command.ToStdWstring());
    // The first part is the program's own path, so a manifest with two arguments needs exactly
    // three parts.
    if (arguments.empty() || wxString(arguments[0]) != path || arguments.size() != manifest.arguments.size() + 1)
        return false;
    for (size_t index = 0; index < manifest.arguments.size(); ++index)
        if (wxString(arguments[index + 1]) != manifest.arguments[index])
            return false;
    return true;
}

wxString GetUpdateKeyPath()
{
    return BesideProgram(L"update-key.pem");
}

wxString GetUpdateHelperPath()
{
    return BesideProgram(GetProductPrefixText() + L"update");
}
