// The version-information reader: a module file's version resource
// (VS_VERSION_INFO) as a tree of blocks, and the one query every caller makes
// on it, the fixed part of the root. Used by the branding library (own
// version, candidate libraries, extension builds) and the configuration
// request (the branding library's file version).
//
// Thread-safety: a block belongs to one thread; the free functions keep no
// state and are safe from any thread.
#pragma once

#include "platform/resources/version_resource.h"
#include "runtime/text/byte_buffer.h"

#include <wx/stream.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class VersionInfoBlock {
public:
    // A default block: text, no binary value, no children.
    VersionInfoBlock(const wxString& textValue, const wxString& key);

    // True when the file has a version resource and it parses completely.
    bool LoadFromFile(const wxString& path);
    // Parses the buffer from its first byte as one block.
    bool LoadFromBuffer(const ByteBuffer& buffer);
    // Parses one block and everything inside it; count is the number of bytes
    // of the stream the block used. On failure the block is left as it was.
    bool Read(wxInputStream& stream, size_t& count);

    const wxString& GetKey() const { return key; }
    bool IsText() const { return isText; }
    const wxString& GetTextValue() const { return textValue; }
    const ByteBuffer& GetBinaryValue() const { return binaryValue; }
    const std::vector<VersionInfoBlock>& GetChildren() const { return children; }

private:
    wxString key;
    bool isText = true;
    wxString textValue;
    ByteBuffer binaryValue;
    std::vector<VersionInfoBlock> children;
};

// The fixed-info rule: the root's key is "VS_VERSION_INFO", its value is
// binary and exactly 52 bytes; then that value is the fixed part. False when
// any of the three fails: the file counts as having no version.
bool GetFixedFileInfo(const VersionInfoBlock& root, VS_FIXEDFILEINFO& info);

enum class VersionKind { File, Product };

// The file or product version of a module file, MS half in the high 32 bits;
// nothing when the file has no readable version resource or no fixed part.
std::optional<std::uint64_t> ReadModuleVersion(const wxString& path, VersionKind kind);
