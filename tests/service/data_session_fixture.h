// The backup and restore sessions against the reference server: files of
// the test machine prepared by the real encoders, and the records the
// sender would make of them.
// REQUIRES: OPENSSL_SUPPRESS_DEPRECATED defined before any include (the
// key schedules are made with the deprecated low-level call).
#pragma once

#include "platform/reed_solomon/reed_solomon.h"
#include "service/prepare/full_file_encoder.h"
#include "service/prepare/patch_encoder.h"
#include "service/sending/manifest_update.h"
#include "service/streams/status_queue.h"
#include "stores/manifest/crc32c.h"
#include "stores/state/state_database.h"
#include "tests/net/data_reference_server.h"

#include <openssl/blowfish.h>

#include <cstring>

#include <regex>
#include <string>
#include <unordered_set>

// The codes of the plain events queued so far, in order; the queue is
// emptied.
inline std::vector<int> PlainEventCodes(StatusQueue& events)
{
    std::vector<int> codes;
    while (std::unique_ptr<PipeMessageBase> event = events.Pop())
        if (event->kind == PipeMessageKind::Plain)
            codes.push_back(int(static_cast<const PipeMessage&>(*event).code));
    return codes;
}

class DataPathTest : public DataSessionTest {
protected:
    void SetUp() override
    {
        DataSessionTest::SetUp();
        ASSERT_EQ(rs_global_init(), 0);
        rsContext = rs_init(9, 3, 4608);
        ASSERT_NE(rsContext, nullptr);
        const std::string keyText = "user key 0123456789";
        BF_set_key(&key, int(keyText.size()), reinterpret_cast<const unsigned char*>(keyText.data()));
    }

    void TearDown() override
    {
        rs_free(rsContext);
        rs_global_free();
        DataSessionTest::TearDown();
    }

    static wxString PathOf(const std::string& name) { return L"C:\\files\\" + wxString::FromUTF8(name); }

    // Writes the file and prepares it: in full, or as a patch of changed
    // 4096-byte blocks against previous (the versions before it give the
    // record checksum's start).
    std::unique_ptr<PreparedFile> Prepare(const std::string& name, const std::string& content,
                                          const std::vector<PatchInfo>& earlier = {},
                                          std::unordered_set<std::int64_t> changedBlocks = {})
    {
        root.WriteFile("files/" + name, content);
        EncoderInput input;
        input.fileName = PathOf(name);
        input.rsContext = rsContext;
        input.keySchedule = &key;
        input.backupTime = 1;
        std::uint32_t crc = RecordCrc(input.fileName, earlier);
        input.crcState = &crc;
        EXPECT_TRUE(GetFileAttributesExW(input.fileName.wc_str(), 0, &input.attributes));
        input.file =
            CreateFileW(input.fileName.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        std::unique_ptr<PreparedFile> record = earlier.empty()
                                                   ? EncodeFullFile(input)
                                                   : EncodePatch(input, 4096, changedBlocks, &earlier.back());
        CloseHandle(input.file);
        EXPECT_TRUE(record);
        return record;
    }

    // The record of a file's deletion, as the sender makes it.
    std::unique_ptr<PreparedFile> Deletion(const std::string& name, const std::vector<PatchInfo>& earlier) const
    {
        static const wxString emptyHash = L"da39a3ee5e6b4b0d3255bfef95601890afd80709";
        const PatchInfo patch(0, 1, 2000000000u, -1, 0, emptyHash, 0, 0);
        std::vector<PatchInfo> versions = earlier;
        versions.push_back(patch);
        const std::uint32_t crc = RecordCrc(PathOf(name), versions);
        std::array<HANDLE, PreparedFile::kShareCount> handles;
        handles.fill(INVALID_HANDLE_VALUE);
        return std::make_unique<PreparedFile>(1, PathOf(name), wxString(), handles, emptyHash,
                                              std::array<wxString, PreparedFile::kShareCount>{}, patch,
                                              StoredChecksum(crc), nullptr, nullptr, wxString());
    }

    static std::uint32_t RecordCrc(const wxString& name, const std::vector<PatchInfo>& versions)
    {
        std::uint32_t crc = 0xFFFFFFFF;
        const wxScopedCharBuffer bytes = name.utf8_str();
        UpdateCrc32c(crc, bytes.length(), bytes.data());
        for (const PatchInfo& version : versions) {
            char line[PatchInfo::kPatchLineBufferSize];
            const int length = version.FormatPatchLine(line);
            UpdateCrc32c(crc, size_t(length), line);
        }
        return crc;
    }

    static std::uint32_t StoredChecksum(std::uint32_t crc)
    {
        const std::uint32_t inverted = ~crc;
        const std::uint8_t bytes[4] = {std::uint8_t(inverted >> 24), std::uint8_t(inverted >> 16),
                                       std::uint8_t(inverted >> 8), std::uint8_t(inverted)};
        std::uint32_t stored = 0;
        std::memcpy(&stored, bytes, sizeof bytes);
        return stored;
    }

    // The service's own account settings (user "ann", password "secret")
    // and the server's account under the name the service gives it, now
    // that the machine is set up; the state database prepared.
    void SetUpServiceAccount()
    {
        ASSERT_TRUE(PrepareStateDb());
        ASSERT_TRUE(SetUsername(L"ann"));
        ASSERT_TRUE(SetPassword(L"secret"));
        account = GetQualifiedUsername();
        WriteAccountFor(account, "\"used\": 4096");
    }

    // The number of records of each session the server logged with the
    // word ("BACKUP" or "RESTORE"), in order.
    std::vector<int> SessionSizes(const std::string& word) const
    {
        server->Count("LINE");
        std::vector<int> sizes;
        const std::string& output = server->Output();
        const std::regex pattern(word + " (\\d+)");
        for (std::sregex_iterator it(output.begin(), output.end(), pattern), end; it != end; ++it)
            sizes.push_back(std::stoi((*it)[1]));
        return sizes;
    }

    rs_context* rsContext = nullptr;
    BF_KEY key;
    wxString account;
};
