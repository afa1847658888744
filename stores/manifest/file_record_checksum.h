// The file record checksum the manifest keeps per file in files.checksum:
// a CRC-32C over the UTF-8 bytes of the file name followed by the patch
// line of every version (deleted_patches first, then patches, each in
// ascending backup time), the final register inverted. The servers send the
// same sum with each record of their manifest text, most significant byte
// first.
//
// Stored form: the 32-bit integer whose four bytes in memory are the
// inverted register in big-endian order, read back as a native integer
// (htonl of it), so that the column holds what the wire carries.
//
// Thread-safety: a plain value.
#pragma once

#include <cstddef>
#include <cstdint>

class FileRecordChecksum {
public:
    void Update(const void* bytes, std::size_t length);
    // The stored form of the checksum of everything updated so far.
    std::int32_t GetStoredValue() const;

private:
    std::uint32_t crcRegister = 0xFFFFFFFF;
};

// The stored form of an inverted register, and of four bytes in wire order.
std::int32_t StoredChecksumFromValue(std::uint32_t invertedRegister);
std::int32_t StoredChecksumFromBytes(const std::uint8_t bytes[4]);
// The register a stored checksum was made from (before its inversion), to
// continue the record with further patch lines.
std::uint32_t RegisterFromStoredChecksum(std::int32_t stored);
