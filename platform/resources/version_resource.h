// The version resource: a VS_VERSION_INFO tree in the Windows binary layout,
// as a module's RT_VERSION resource (id 1) holds it. Here are the fixed part
// that readers interpret and the builder of the stand-in resource compiler.
//
// Layout of one block (little-endian, offsets from the block's start):
//   wLength u16       the whole block, children included, without the
//                     padding that may follow its last byte
//   wValueLength u16  text values: characters with the null; binary: bytes
//   wType u16         0 binary value, 1 text value
//   key               UTF-16LE with its null
//   padding           zero bytes to the next multiple of 4
//   value             wValueLength units
//   children          each preceded by padding to a multiple of 4
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <string>
#include <vector>

// The fixed part: the binary value of the root block, 52 bytes.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

// One block of the tree, for building.
struct VersionBlockNode {
    std::wstring key;
    bool isText = false;
    std::wstring text;                 // text blocks: the value; empty = no value
    std::vector<std::uint8_t> binary;  // binary blocks: the value; empty = no value
    std::vector<VersionBlockNode> children;
};

VersionBlockNode TextBlock(std::wstring key, std::wstring text = {});
VersionBlockNode BinaryBlock(std::wstring key, std::vector<std::uint8_t> value = {});

// The bytes of a block and its children; empty when a length does not fit in
// 16 bits.
std::vector<std::uint8_t> SerializeVersionBlock(const VersionBlockNode& node);

// The VS_VERSION_INFO tree a resource compiler makes for a module: the fixed
// part with both versions (major in the high word of the MS half), then a
// StringFileInfo child (table "040904B0" with FileVersion and ProductVersion
// as "a.b.c.d") and a VarFileInfo child (Translation 0x0409, 1200).
std::vector<std::uint8_t> BuildVersionResource(std::uint64_t fileVersion, std::uint64_t productVersion);
