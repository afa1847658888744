// Encodes one file as the preparation does and leaves what the servers
// would receive in a folder, for the independent decoder of tests/server:
//   share_dump full  <file> <key|-> <folder>
//   share_dump patch <file> <key|-> <folder> <previous file size> <changed blocks, comma-separated|->
// The folder gets share.0 .. share.11 and "record": patchsize, hash,
// filesize, compressedsize, one per line, then the twelve share digests.
// Runs on the machine that VANTOR_ROOT names.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/temp/temp_files.h"
#include "service/prepare/full_file_encoder.h"
#include "service/prepare/patch_encoder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

namespace {

bool SaveShares(const PreparedFile& record, const std::string& folder)
{
    for (int i = 0; i < PreparedFile::kShareCount; ++i) {
        HANDLE share = record.GetShareHandles()[i];
        std::ofstream out(folder + "/share." + std::to_string(i), std::ios::binary);
        char buffer[65536];
        DWORD read = 0;
        SetFilePointerEx(share, 0, nullptr, FILE_BEGIN);
        while (ReadFile(share, buffer, sizeof buffer, &read, nullptr) && read > 0)
            out.write(buffer, read);
    }
    const PatchInfo& patch = record.GetPatch();
    std::ofstream out(folder + "/record");
    out << patch.patchsize << "\n" << patch.hash << "\n" << patch.filesize << "\n" << patch.compressedsize << "\n";
    for (const wxString& digest : record.GetShareDigests())
        out << digest << "\n";
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: share_dump full|patch file key|- folder [previous-size blocks]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const wxString fileName = wxString::FromUTF8(argv[2]);
    const std::string keyText = argv[3];
    LoadBrandingLibrary();
    InitBrandingInfo();
    // The machine's folders, where the state database keeps signatures.
    wxRegKey settings(GetSettingsRegistryPath());
    CreateDirectoryTree(L"C:\\etc\\vantor");
    CreateDirectoryTree(L"C:\\var\\lib\\vantor");
    if (!settings.Create() || !settings.SetValue(L"ConfigPath", L"C:\\etc\\vantor") ||
        !settings.SetValue(L"DataPath", L"C:\\var\\lib\\vantor") || !InitTempDirectory() || rs_global_init() != 0)
        return 3;

    BF_KEY key;
    if (keyText != "-")
        BF_set_key(&key, int(keyText.size()), reinterpret_cast<const unsigned char*>(keyText.data()));
    std::uint32_t crc = 0xFFFFFFFF;
    EncoderInput input;
    input.fileName = fileName;
    input.rsContext = rs_init(9, 3, 4608);
    input.keySchedule = keyText == "-" ? nullptr : &key;
    input.backupTime = 1;
    input.crcState = &crc;
    if (!GetFileAttributesExW(fileName.wc_str(), 0, &input.attributes))
        return 4;
    input.file = CreateFileW(fileName.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (input.file == INVALID_HANDLE_VALUE)
        return 4;

    std::unique_ptr<PreparedFile> record;
    if (mode == "full") {
        record = EncodeFullFile(input);
    } else if (argc == 7) {
        const PatchInfo previous(0, 0, 0, std::stoll(argv[5]), 0, "", 0, 0);
        std::unordered_set<std::int64_t> blocks;
        std::stringstream list(argv[6]);
        for (std::string block; std::getline(list, block, ',');) {
            if (block != "-")
                blocks.insert(std::stoll(block));
        }
        record = EncodePatch(input, 4096, blocks, &previous);
    }
    CloseHandle(input.file);
    const bool saved = record && SaveShares(*record, argv[4]);
    record.reset();
    rs_free(input.rsContext);
    rs_global_free();
    return saved ? 0 : 1;
}
