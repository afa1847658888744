/*
 * Runs a CRC-32C register over a file's record and converts it to and from the integer kept in the
 * manifest. GetStoredValue inverts the register before its bytes are laid out, and
 * RegisterFromStoredChecksum undoes both steps.
 */
#include "stores/manifest/file_record_checksum.h"

#include "stores/manifest/crc32c.h"

#include <cstring>

void FileRecordChecksum::Update(const void* bytes, std::size_t length)
{
    UpdateCrc32c(crcRegister, length, bytes);
}

std::int32_t FileRecordChecksum::GetStoredValue() const
{
    return StoredChecksumFromValue(~crcRegister);
}

std::int32_t StoredChecksumFromValue(std::uint32_t invertedRegister)
{
    // Shifts fix the byte order whatever the machine: 0x11223344 gives 11 22 33 44, which a
    // little-endian machine reads back as 0x44332211.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(invertedRegister >> 24), static_cast<std::uint8_t>(invertedRegister >> 16),
        static_cast<std::uint8_t>(invertedRegister >> 8), static_cast<std::uint8_t>(invertedRegister)};
    return StoredChecksumFromBytes(bytes);
}

std::int32_t StoredChecksumFromBytes(const std::uint8_t bytes[4])
{
    std::int32_t stored;
    std::memcpy(&stored, bytes, sizeof stored);
    return stored;
}

std::uint32_t RegisterFromStoredChecksum(std::int32_t stored)
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, &stored, sizeof bytes);
    const std::uint32_t inverted = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                                   std::uint32_t(bytes[2]) << 8 | bytes[3];
    return ~inverted;
}
