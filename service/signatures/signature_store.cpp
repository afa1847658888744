/*
 * Loads, creates, checks and saves block signatures, with the database as the first source and the
 * file's alternate stream as the fallback. Both loading paths go through OpenSignature:
 * ReadSignature hands out checked digests for comparison, while LoadSignatureForUpdate hands out a
 * writable copy in memory. That copy, or a fresh one from NewSignature, has its digests written by
 * the caller and then goes to StoreSignature, which puts in the final header. The alternate
 * streams are deleted only after the database has accepted the signature.
 */
#include "service/signatures/signature_store.h"

#include "platform/files/alternate_streams.h"
#include "platform/files/files.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/streams/win32_input_stream.h"
#include "stores/file_states/file_state_db.h"

namespace {

// "<file>:<product>.RDADS" and its ".TMP" companion; empty without a
// branding library (no product name, so no stream can be named).
wxString LegacyStreamPath(const wxString& fileName, const wchar_t* suffix)
{
    const wchar_t* product = GetProductPrefix();
    if (!product)
        return wxString();
    return fileName + L":" + product + suffix;
}

bool ReadExactly(wxInputStream& stream, void* buffer, size_t size)
{
    // A short read counts as failure, so a truncated signature is refused.
    return stream.Read(buffer, size).LastRead() == size;
}

// Reads the magic and the header from the stream's current position.
bool ReadMagicAndHeader(wxInputStream& stream, SignatureHeader& header)
{
    unsigned char magic[4];
    SignatureHeaderBytes bytes;
    if (!ReadExactly(stream, magic, sizeof magic) || !ReadExactly(stream, bytes.data(), bytes.size()))
        return false;
    // The bytes 00 41 52 4D combine to 0x4D524100. The top byte is widened to unsigned first, as
    // shifting it by 24 as an int could overflow.
    const std::uint32_t value = magic[0] | (magic[1] << 8) | (magic[2] << 16) | (std::uint32_t(magic[3]) << 24);
    if (value != kSignatureMagic)
        return false;
    // Assigned only once the magic matches, so a failure up to here leaves the caller's header as
    // it was.
    header = DecodeSignatureHeader(bytes);
    return true;
}

} // namespace

std::unique_ptr<wxInputStream> OpenSignature(const wxString& fileName)
{
    ByteBuffer bytes;
    if (FileStateDb().GetRdiffSignature(fileName, bytes))
        return std::make_unique<wxMemoryStream>(bytes);
    const wxString streamPath = LegacyStreamPath(fileName, L".RDADS");
    if (streamPath.empty())
        return nullptr;
    HANDLE handle = OpenAlternateStream(streamPath.wc_str());
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<wxWin32InputStream>(handle, true);
}

bool ReadSignature(const wxString& fileName, SignatureHeader& header, ByteBuffer& digests)
{
    // When a later check fails, header may already hold the decoded values; callers must go by the
    // result.
    std::unique_ptr<wxInputStream> stream = OpenSignature(fileName);
    if (!stream || !ReadMagicAndHeader(*stream, header))
        return false;
    // The header's file size bounds the digest count; a signature of any
    // other length describes some other version (and a corrupt header must
    // not size an allocation).
    const wxFileOffset length = stream->GetLength();
    // A length of 120 leaves 60 digest bytes, so 3 digests, which fits a file size of 10000 with
    // blocks of 4096. A signature of 60 bytes has no digest and is refused by the count check.
    const wxFileOffset digestBytes = length - static_cast<wxFileOffset>(kSignatureDigestOffset);
    if (length == wxInvalidOffset || digestBytes < 0 || digestBytes % kSha0DigestLength != 0)
        return false;
    const std::int64_t count = digestBytes / static_cast<wxFileOffset>(kSha0DigestLength);
    if (!IsDigestCountOf(header, count))
        return false;
    const size_t size = static_cast<size_t>(count) * kSha0DigestLength;
    void* target = digests.GetWriteBuf(size);
    // Magic and header took 60 bytes, so the stream now stands at the first digest.
    if (!target || !ReadExactly(*stream, target, size))
        return false;
    // Sets the buffer's data length, from which ForEachChangedRange derives the number of digests.
    digests.UngetWriteBuf(size);
    return true;
}

bool LoadSignatureForUpdate(const wxString& fileName, SignatureHeader& header,
                            std::unique_ptr<wxMemoryStream>& signature, std::size_t& digestOffset)
{
    std::unique_ptr<wxInputStream> stream = OpenSignature(fileName);
    if (!stream)
        return false;
    std::unique_ptr<wxMemoryStream> memory(dynamic_cast<wxMemoryStream*>(stream.get()));
    if (memory) {
        // memory already points to the same object, so the first owner must let go or the object
        // would be deleted twice.
        stream.release();
    } else {
        memory = std::make_unique<wxMemoryStream>();
        // The alternate stream can only be read, and an update overwrites digests in place, so its
        // content is copied into memory.
        stream->Read(*memory);
        stream.reset();
    }
    memory->SeekI(0);
    // A block size of 0 is refused because UpdateSignature divides by it.
    if (!ReadMagicAndHeader(*memory, header) || header.blockSize == 0)
        return false;
    signature = std::move(memory);
    digestOffset = kSignatureDigestOffset;
    return true;
}

bool NewSignature(std::uint32_t blockSize, SignatureHeader& header, std::unique_ptr<wxMemoryStream>& signature,
                  std::size_t& digestOffset)
{
    // Clears whatever the caller's header held, so that only the block size is set.
    header = SignatureHeader();
    header.blockSize = blockSize;
    // kSignatureMagic with its lowest byte first, as ReadMagicAndHeader puts it together; the two
    // must stay in step.
    const unsigned char magic[4] = {0x00, 0x41, 0x52, 0x4D};
    const SignatureHeaderBytes bytes = EncodeSignatureHeader(header);
    auto memory = std::make_unique<wxMemoryStream>();
    if (memory->Write(magic, sizeof magic).LastWrite() != sizeof magic ||
        memory->Write(bytes.data(), bytes.size()).LastWrite() != bytes.size())
        return false;
    signature = std::move(memory);
    digestOffset = kSignatureDigestOffset;
    return true;
}

bool StoreSignature(std::unique_ptr<wxMemoryStream> signature, const wxString& fileName,
                    const SignatureHeader& header)
{
    const SignatureHeaderBytes bytes = EncodeSignatureHeader(header);
    // Skips the magic, so the 56 header bytes replace bytes 4 to 59 and the digests after them
    // stay untouched.
    signature->SeekO(4);
    if (signature->Write(bytes.data(), bytes.size()).LastWrite() != bytes.size())
        return false;
    const bool stored = FileStateDb().SetRdiffSignature(fileName, signature->GetBuffer());
    signature.reset();
    // Logged; a legacy stream left over is never read once the row holds
    // the signature.
    if (stored)
        (void)DeleteSignatureStreams(fileName);
    return stored;
}

bool DeleteSignatureStreams(const wxString& fileName)
{
    bool allDeleted = true;
    // A failure on one stream does not keep the other from being tried.
    for (const wchar_t* suffix : {L".RDADS.TMP", L".RDADS"}) {
        const wxString streamPath = LegacyStreamPath(fileName, suffix);
        // Without a product name no stream can be named, so nothing is tried and the result stays
        // true.
        if (streamPath.empty())
            continue;
        // A stream that is not there was not tried.
        if (!DeleteAlternateStream(streamPath.wc_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            LogSysError("Failed to delete signature stream %s", streamPath);
            allDeleted = false;
        }
    }
    return allDeleted;
}
