#include "status/app/update_command.h"

#include "platform/drives/drive_map.h"
#include "platform/modules/module_path.h"
#include "platform/process/command_line_arguments.h"
#include "platform/security/trusted_file.h"
#include "platform/temp/private_folder.h"
#include "runtime/crypto/ed25519_signature.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/text/sha1_hex.h"

#include <wx/process.h>
#include <wx/utils.h>

#include <iterator>

namespace {

constexpr std::size_t MaxUpdateSize = 512 * 1024 * 1024;
constexpr std::size_t MaxSignatureSize = 4 * 1024;
constexpr std::size_t MaxKeySize = 4 * 1024;

bool IsHex(const wxString& text)
{
    return text.find_first_not_of(L"0123456789abcdefABCDEF") == wxString::npos;
}

// The hash in "<prefix>-update-<40 hex digits>.<letters and digits>";
// empty for any other name.
wxString HashOfName(const wxString& name)
{
    const wxString lead = GetProductPrefixText() + L"-update-";
    if (GetProductPrefixText().empty() || !name.Lower().StartsWith(lead.Lower()))
        return wxString();
    const wxString hash = name.Mid(lead.size(), 40);
    const wxString extension = name.Mid(lead.size() + 40);
    if (hash.size() != 40 || !IsHex(hash) || extension.size() < 2 || extension[0] != L'.')
        return wxString();
    for (const wxUniChar c : extension.Mid(1)) {
        if (c.GetValue() > 0x7F || !wxIsalnum(c))
            return wxString();
    }
    return hash;
}

std::vector<std::string> Refuse(const wxString& command, const wxString& reason)
{
    LogError("Not running update command %s: %s", command, reason);
    return {};
}

bool ReadTrusted(const wxString& windowsPath, std::size_t maxSize, std::string& contents, std::string& canonical)
{
    std::string posixPath;
    return ToPosixPath(windowsPath.ToStdWstring(), posixPath) &&
           ReadTrustedFile(posixPath, maxSize, contents, canonical);
}

class UpdateProcess : public wxProcess {
public:
    explicit UpdateProcess(const wxString& command) : command(command) {}
    void OnTerminate(int, int status) override
    {
        // pkexec ends with 126 or 127 when no authorization was had, and
        // its start with 255 when there is no pkexec.
        if (status != 0)
            LogError("Unable to run update command %s: exit code %d", command, status);
        delete this;
    }

private:
    wxString command;
};

} // namespace

std::vector<std::string> CheckUpdateCommand(const wxString& command, const wxString& keyPath)
{
    const std::vector<std::wstring> arguments = SplitCommandLine(command.ToStdWstring());
    if (arguments.empty())
        return Refuse(command, "no program");
    const wxString program = arguments[0];
    const int slash = program.Find(L'\\', true);
    const wxString folder = slash == wxNOT_FOUND ? wxString() : program.Left(size_t(slash));
    const wxString name = program.Mid(size_t(slash + 1));
    const wxString updateFolder = GetUpdateFolder();
    const wxString hash = HashOfName(name);
    if (updateFolder.empty() || folder.CmpNoCase(updateFolder) != 0 || hash.empty())
        return Refuse(command, "not a downloaded update");
    std::wstring failedAt;
    if (!IsSafeFolderPath(folder.ToStdWstring(), 0, failedAt))
        return Refuse(command, wxString::Format("others could change %s", wxString(failedAt)));

    std::string contents;
    std::string canonical;
    std::string posixProgram;
    if (!ToPosixPath(program.ToStdWstring(), posixProgram) || !ReadTrusted(program, MaxUpdateSize, contents, canonical) ||
        canonical != posixProgram)
        return Refuse(command, "the update file is missing or others could change it");
    ByteBuffer bytes;
    bytes.AppendData(contents.data(), contents.size());
    if (ComputeSha1Hex(bytes).CmpNoCase(hash) != 0)
        return Refuse(command, "the update file does not match its hash");
    std::string signature;
    std::string key;
    std::string ignored;
    if (!ReadTrusted(program + L".sig", MaxSignatureSize, signature, ignored))
        return Refuse(command, "no signature");
    if (!ReadTrusted(keyPath, MaxKeySize, key, ignored))
        return Refuse(command, "no trusted update key at " + keyPath);
    if (!VerifyEd25519Signature(contents, signature, key))
        return Refuse(command, "the signature does not verify");

    std::vector<std::string> argv{posixProgram};
    for (size_t i = 1; i < arguments.size(); ++i)
        argv.push_back(wxString(arguments[i]).utf8_string());
    return argv;
}

wxString GetUpdateKeyPath()
{
    wchar_t path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return wxString();
    const wxString program(path, length);
    return program.BeforeLast(L'\\') + L"\\update-key.pem";
}

bool RunElevatedUpdate(const std::vector<std::string>& argv, const wxString& command)
{
    std::vector<wxString> texts{"pkexec"};
    for (const std::string& argument : argv)
        texts.push_back(wxString::FromUTF8(argument));
    std::vector<const wchar_t*> pointers;
    for (const wxString& text : texts)
        pointers.push_back(text.wc_str());
    pointers.push_back(nullptr);
    auto* process = new UpdateProcess(command);
    if (wxExecute(pointers.data(), wxEXEC_ASYNC, process) <= 0) {
        delete process;
        LogSysError("Unable to run update command %s", command);
        return false;
    }
    return true;
}
