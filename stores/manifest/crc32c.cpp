#include "stores/manifest/crc32c.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <climits>

void UpdateCrc32c(std::uint32_t& crcRegister, std::size_t length, const void* bytes)
{
    // ISA-L keeps the same register convention (no inversion inside) but
    // takes an int length and a non-const buffer it only reads.
    auto* cursor = static_cast<unsigned char*>(const_cast<void*>(bytes));
    while (length > 0) {
        const std::size_t chunk = std::min<std::size_t>(length, INT_MAX);
        crcRegister = crc32_iscsi(cursor, static_cast<int>(chunk), crcRegister);
        cursor += chunk;
        length -= chunk;
    }
}
