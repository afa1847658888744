/*
 * Checks the reader of version resources, the tree of nested blocks that holds a module's version.
 * Most tests build a resource with the serializer, sometimes patch its length words or cut it, and
 * then load it into a VersionInfoBlock and inspect the key, value and children. The patched cases
 * show which lengths the reader must refuse and that a failed load changes nothing. The last test
 * goes the whole way from module files on disk to a packed 64-bit version number.
 */
#include "platform/drives/drive_map.h"
#include "platform/resources/resource_container.h"
#include "platform/resources/version_resource.h"
#include "runtime/branding/version_info_block.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <climits>
#include <functional>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

ByteBuffer ToBuffer(const Bytes& bytes)
{
    ByteBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    return buffer;
}

// Writes the low byte first, as version resources store their words. Used to falsify a length
// after serializing, so the bytes around it stay as they were.
void SetWord(Bytes& bytes, size_t at, unsigned value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

unsigned Word(const Bytes& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8;
}

// Offset of the block whose key is key (its wLength is 6 bytes before the key).
size_t BlockOffset(const Bytes& bytes, const std::wstring& key)
{
    // Widens each character with a zero byte, so this works for ASCII keys that occur in the
    // bytes. The first occurrence counts. The 6 bytes taken off are the three header words:
    // length, value length and type.
    Bytes pattern;
    for (wchar_t c : key)
        pattern.insert(pattern.end(), {static_cast<std::uint8_t>(c), 0});
    const auto found = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    return static_cast<size_t>(found - bytes.begin()) - 6;
}

Bytes Serialize(const VersionBlockNode& node)
{
    return SerializeVersionBlock(node);
}

// The resource of a module built as 1.2.3.4, product 5.6.7.8.
Bytes ModuleResource()
{
    // Each version packs four 16-bit parts, the first one highest, so every part can be recognised
    // in the results.
    return BuildVersionResource(0x0001'0002'0003'0004, 0x0005'0006'0007'0008);
}

TEST(VersionInfoBlock, ParsesBlocksAndRejectsWhatDoesNotAddUp)
{
    // Each row builds its bytes anew, so patching one resource cannot affect another row.
    const struct {
        const char* name;
        std::function<Bytes()> bytes;
        bool parses;
    } cases[] = {
        {"root without value or children", [] { return Serialize(BinaryBlock(L"VS_VERSION_INFO")); }, true},
        {"root with fixed part, strings and variables", ModuleResource, true},
        {"wLength larger than the buffer",
         [] {
             Bytes bytes = ModuleResource();
             // Claims four bytes more than the buffer has.
             SetWord(bytes, 0, Word(bytes, 0) + 4);
             return bytes;
         },
         false},
        {"child reaching beyond its parent",
         [] {
             Bytes bytes = ModuleResource();
             // Only the child's length grows, while the root keeps its own.
             const size_t variables = BlockOffset(bytes, L"VarFileInfo");
             SetWord(bytes, variables, Word(bytes, variables) + 4);
             bytes.insert(bytes.end(), 4, 0); // the stream holds the bytes; the parent does not
             return bytes;
         },
         false},
        {"value beyond the block",
         [] {
             Bytes bytes = Serialize(TextBlock(L"FileVersion", L"1.0.0"));
             // The word at offset 2 is the value length, counted in characters for text: 40 of
             // them need 80 bytes, far more than this block has.
             SetWord(bytes, 2, 40);
             return bytes;
         },
         false},
        {"buffer cut inside a value",
         [] {
             Bytes bytes = ModuleResource();
             // The root's header and key take 38 bytes, padded to 40, and its 52-byte fixed part
             // runs to 92. A cut at 60 therefore falls inside that value.
             bytes.resize(60);
             return bytes;
         },
         false},
        {"key without its null", [] { return Bytes{10, 0, 0, 0, 0, 0, 'A', 0, 'B', 0}; }, false},
        {"length shorter than the header", [] { return Bytes{2, 0, 0, 0, 0, 0, 0, 0}; }, false},
        {"padding after the last child counted in the parent",
         [] {
             // The table's header and key take 24 bytes and the child 42, which makes 66. Counting
             // the padding raises the length to 68. The reader has to accept these two bytes as
             // padding and not look for another child in them.
             VersionBlockNode table = TextBlock(L"040904B0");
             table.children.push_back(TextBlock(L"FileVersion", L"1.00")); // ends 2 bytes short of a multiple of 4
             Bytes bytes = Serialize(table);
             SetWord(bytes, 0, Word(bytes, 0) + 2);
             bytes.insert(bytes.end(), 2, 0);
             return bytes;
         },
         true},
    };
    for (const auto& entry : cases) {
        VersionInfoBlock block(wxString(), "VS_VERSION_INFO");
        EXPECT_EQ(block.LoadFromBuffer(ToBuffer(entry.bytes())), entry.parses) << entry.name;
    }
}

TEST(VersionInfoBlock, RootWithoutValueFailsTheFixedInfoRule)
{
    VersionInfoBlock root(wxString(), "VS_VERSION_INFO");
    ASSERT_TRUE(root.LoadFromBuffer(ToBuffer(Serialize(BinaryBlock(L"VS_VERSION_INFO")))));
    // The kind comes from the block's type word, so a block without a value can still be binary.
    EXPECT_FALSE(root.IsText());
    EXPECT_EQ(root.GetBinaryValue().GetDataLen(), 0u);
    EXPECT_TRUE(root.GetChildren().empty());
    VS_FIXEDFILEINFO info;
    // Loading succeeds, but an empty value cannot supply the fixed part.
    EXPECT_FALSE(GetFixedFileInfo(root, info));
}

TEST(VersionInfoBlock, KeepsTheTreeOfAModuleResource)
{
    VersionInfoBlock root(wxString(), "VS_VERSION_INFO");
    ASSERT_TRUE(root.LoadFromBuffer(ToBuffer(ModuleResource())));
    VS_FIXEDFILEINFO info;
    ASSERT_TRUE(GetFixedFileInfo(root, info));
    EXPECT_EQ(info.dwSignature, VS_FFI_SIGNATURE);
    // The 64-bit version is split in two halves: 1.2 goes into the MS field as 0x00010002, 3.4
    // into the LS field.
    EXPECT_EQ(info.dwFileVersionMS, 0x0001'0002u);
    EXPECT_EQ(info.dwFileVersionLS, 0x0003'0004u);
    EXPECT_EQ(info.dwProductVersionMS, 0x0005'0006u);
    EXPECT_EQ(info.dwProductVersionLS, 0x0007'0008u);

    // Must stop the test on failure, since the next lines index the children. They come in the
    // order of the resource, strings before variables.
    ASSERT_EQ(root.GetChildren().size(), 2u);
    const VersionInfoBlock& strings = root.GetChildren()[0];
    const VersionInfoBlock& variables = root.GetChildren()[1];
    EXPECT_EQ(strings.GetKey(), "StringFileInfo");
    EXPECT_EQ(variables.GetKey(), "VarFileInfo");
    ASSERT_EQ(strings.GetChildren().size(), 1u);
    const VersionInfoBlock& table = strings.GetChildren()[0];
    EXPECT_EQ(table.GetKey(), "040904B0");
    ASSERT_EQ(table.GetChildren().size(), 2u);
    EXPECT_EQ(table.GetChildren()[0].GetKey(), "FileVersion");
    EXPECT_EQ(table.GetChildren()[0].GetTextValue(), "1.2.3.4");
    EXPECT_EQ(table.GetChildren()[1].GetKey(), "ProductVersion");
    EXPECT_EQ(table.GetChildren()[1].GetTextValue(), "5.6.7.8");
    ASSERT_EQ(variables.GetChildren().size(), 1u);
    const VersionInfoBlock& translation = variables.GetChildren()[0];
    EXPECT_FALSE(translation.IsText());
    ASSERT_EQ(translation.GetBinaryValue().GetDataLen(), 4u);
    // The low byte of language 0x0409, which comes first in memory. It is the same language that
    // begins the table's key, 040904B0.
    EXPECT_EQ(static_cast<const std::uint8_t*>(translation.GetBinaryValue().GetData())[0], 0x09);
}

TEST(VersionInfoBlock, TextValueCountsCharactersWithTheNull)
{
    const Bytes bytes = Serialize(TextBlock(L"FileVersion", L"1.0.0"));
    // Five characters and the null make 6; a count in bytes would be 12.
    ASSERT_EQ(Word(bytes, 2), 6u);
    VersionInfoBlock block{wxString(), wxString()};
    ASSERT_TRUE(block.LoadFromBuffer(ToBuffer(bytes)));
    EXPECT_TRUE(block.IsText());
    EXPECT_EQ(block.GetKey(), "FileVersion");
    EXPECT_EQ(block.GetTextValue(), "1.0.0");
    // A text block leaves its binary value empty, so callers have to ask IsText() which of the two
    // to use.
    EXPECT_EQ(block.GetBinaryValue().GetDataLen(), 0u);

    VS_FIXEDFILEINFO info;
    VersionInfoBlock textRoot{wxString(), wxString()};
    ASSERT_TRUE(textRoot.LoadFromBuffer(ToBuffer(Serialize(TextBlock(L"VS_VERSION_INFO", L"1.0.0")))));
    // The key is right here, but the value is text and so cannot be the fixed part.
    EXPECT_FALSE(GetFixedFileInfo(textRoot, info));
    // The value has the size of the fixed part, but the last letter of the key is X instead of O.
    const VersionBlockNode otherKey = BinaryBlock(L"VS_VERSION_INFX", Bytes(sizeof info));
    VersionInfoBlock otherRoot{wxString(), wxString()};
    ASSERT_TRUE(otherRoot.LoadFromBuffer(ToBuffer(Serialize(otherKey))));
    EXPECT_FALSE(GetFixedFileInfo(otherRoot, info));
}

TEST(VersionInfoBlock, ReadsOneBlockAndLeavesTheRestOfTheStream)
{
    Bytes bytes = Serialize(TextBlock(L"First", L"one"));
    const size_t firstLength = bytes.size();
    // Rounds up to a multiple of 4, where the next block has to start: 28 stays 28, 30 would
    // become 32.
    bytes.resize((bytes.size() + 3) & ~size_t(3));
    const Bytes second = Serialize(TextBlock(L"Second", L"two"));
    bytes.insert(bytes.end(), second.begin(), second.end());

    wxMemoryInputStream stream(bytes.data(), bytes.size());
    VersionInfoBlock first{wxString(), wxString()};
    size_t count = 0;
    ASSERT_TRUE(first.Read(stream, count));
    // Read() reports the length of the block itself. Padding after it is neither counted nor
    // consumed, so the caller has to skip it.
    EXPECT_EQ(count, firstLength);
    EXPECT_EQ(first.GetTextValue(), "one");
    char padding[4];
    // The outer % 4 covers a block that already ends on a boundary. This one has 28 bytes, and 4 -
    // 28 % 4 would skip 4 bytes of the next block instead of none.
    stream.Read(padding, (4 - count % 4) % 4);
    VersionInfoBlock next{wxString(), wxString()};
    ASSERT_TRUE(next.Read(stream, count));
    EXPECT_EQ(next.GetKey(), "Second");
    EXPECT_EQ(next.GetTextValue(), "two");
}

TEST(VersionInfoBlock, FailedReadLeavesTheBlockAsItWas)
{
    Bytes bytes = ModuleResource();
    // Two bytes are missing at the very end, so much of the tree can be read before the fault
    // shows. None of it may be left in the block.
    bytes.resize(bytes.size() - 2);
    VersionInfoBlock block("default", "VS_VERSION_INFO");
    EXPECT_FALSE(block.LoadFromBuffer(ToBuffer(bytes)));
    EXPECT_EQ(block.GetKey(), "VS_VERSION_INFO");
    // The constructor's text value and key must survive together with the empty list of children.
    EXPECT_TRUE(block.IsText());
    EXPECT_EQ(block.GetTextValue(), "default");
    EXPECT_TRUE(block.GetChildren().empty());
}

TEST(VersionInfoBlock, ReadsTheVersionOfModuleFiles)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    // readlink() adds no null, so the path is built from this length, which also has to be
    // positive before it is cast.
    ASSERT_GT(length, 0);
    std::wstring ownPath;
    ASSERT_TRUE(FromPosixPath(std::string(self, static_cast<size_t>(length)), ownPath));
    EXPECT_EQ(ReadModuleVersion(ownPath, VersionKind::File), 0x0001'0000'0000'0001u);
    EXPECT_EQ(ReadModuleVersion(ownPath, VersionKind::Product), 0x0001'0000'0000'0001u);

    TestRoot root;
    // A valid container with a string but no version resource, to keep that case apart from a
    // missing file.
    ResourceContainerWriter unversioned;
    unversioned.AddString(1004, L"vantor");
    const Bytes container = unversioned.Build();
    root.WriteFile("oem.dll", std::string(container.begin(), container.end()));
    VersionInfoBlock block(wxString(), "VS_VERSION_INFO");
    EXPECT_FALSE(block.LoadFromFile("C:\\oem.dll"));
    EXPECT_FALSE(block.LoadFromFile("C:\\missing.dll"));
    // No version is reported as no value, so it cannot be confused with version 0.0.0.0.
    EXPECT_EQ(ReadModuleVersion("C:\\oem.dll", VersionKind::Product), std::nullopt);

    ResourceContainerWriter versioned;
    versioned.Add(RT_VERSION, 1, ModuleResource());
    const Bytes module = versioned.Build();
    root.WriteFile("oem2.dll", std::string(module.begin(), module.end()));
    // The file and product versions differ in this resource, so mixing up the two kinds would
    // show.
    EXPECT_EQ(ReadModuleVersion("C:\\oem2.dll", VersionKind::File), 0x0001'0002'0003'0004u);
    EXPECT_EQ(ReadModuleVersion("C:\\oem2.dll", VersionKind::Product), 0x0005'0006'0007'0008u);
}

} // namespace
