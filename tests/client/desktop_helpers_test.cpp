// Branding images and colours from the test branding module
// (make_branding_fixture.cpp), elevation, the user key from a pass phrase
// or a key file, network connections and the status program's path.
#include "client/desktop/branding_images.h"
#include "client/desktop/elevation.h"
#include "client/desktop/network_connections.h"
#include "client/desktop/status_application.h"
#include "client/desktop/user_key_input.h"
#include "client/desktop/wx_window_backend.h"
#include "platform/base/last_error.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_backend.h"
#include "runtime/branding/branding_library.h"
#include "platform/volumes/volumes.h"
#include "runtime/settings/user_key.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/as_nobody.h"

#include <grp.h>

namespace {

using DesktopHelpersTest = MachineTest;

// Copies by stored length and not up to a terminator, so the zero bytes of UTF-16 keys stay in the
// comparison.
std::string BytesOf(const ByteBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen());
}

// The counterpart of BytesOf: a buffer with known contents, used both as input and as a marker
// that shows whether a failed call wrote to its output.
ByteBuffer BufferOf(const std::string& bytes)
{
    ByteBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    return buffer;
}

TEST_F(DesktopHelpersTest, ColoursAreExactlyFourBytes)
{
    const wxColour colour = LoadBrandingColour(1);
    ASSERT_TRUE(colour.IsOk());
    // The three components differ, so a loader that swapped red and blue would fail here.
    EXPECT_EQ(colour.Red(), 0x30);
    EXPECT_EQ(colour.Green(), 0x20);
    EXPECT_EQ(colour.Blue(), 0x10);
    for (unsigned id : {2u, 3u, 4u})
        EXPECT_FALSE(LoadBrandingColour(id).IsOk()) << id;
}

TEST_F(DesktopHelpersTest, ImagesFollowTwoByteRedirections)
{
    const struct {
        unsigned id;
        int width; // 0: missing
        int height;
    } cases[] = {
        {100, 3, 2}, // its redirection has 4 bytes and is ignored
        {101, 5, 4}, // redirected to 102
        {102, 5, 4},
        {999, 0, 0},
    };
    // The sizes are read only from a bitmap that loaded, since asking an invalid wxBitmap for its
    // size is an error in the toolkit. For the missing id 999 the failed load is the whole check.
    for (const auto& c : cases) {
        const wxBitmap bitmap = LoadBrandingBitmap(c.id);
        EXPECT_EQ(bitmap.IsOk(), c.width != 0) << c.id;
        if (bitmap.IsOk()) {
            EXPECT_EQ(bitmap.GetWidth(), c.width) << c.id;
            EXPECT_EQ(bitmap.GetHeight(), c.height) << c.id;
        }
    }

    // Without a size the icon comes at SystemIconSize; with one it comes at exactly the size asked
    // for.
    EXPECT_EQ(LoadBrandingIcon(ApplicationIconId).GetWidth(), SystemIconSize);
    const wxIcon small = LoadBrandingIcon(ApplicationIconId, 16, 16);
    EXPECT_EQ(small.GetWidth(), 16);
    EXPECT_EQ(small.GetHeight(), 16);
    EXPECT_FALSE(LoadBrandingIcon(999).IsOk());
    const wxIconBundle bundle = LoadBrandingIconBundle();
    ASSERT_EQ(bundle.GetIconCount(), 2u);
    // FALLBACK_NONE returns an icon only on an exact size match. A bundle lacking 16 or 32 would
    // fail here instead of offering its nearest icon.
    EXPECT_EQ(bundle.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).GetWidth(), 16);
    EXPECT_EQ(bundle.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).GetWidth(), 32);

    // The length 16 is given because the first byte is zero: built from the bare literal, the
    // expected string would be empty.
    EXPECT_EQ(BytesOf(LoadNamespaceFolderClsid()), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b"
                                                               "\x0c\x0d\x0e\x0f",
                                                               16));
}

TEST_F(DesktopHelpersTest, TheToolkitDecodesIconsForTheDrawingCalls)
{
    // The drawing calls below go through the installed backend, so it comes before the first icon
    // is created. The last line of the test takes it out again.
    InstallWxWindowBackend();
    const void* data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(LoadBrandingResource(BrandingIconType, ApplicationIconId, &data, &size));
    HICON icon = CreateIconFromResourceEx(static_cast<const BYTE*>(data), size, TRUE, 0x30000, 2, 2, 0);
    ASSERT_NE(icon, nullptr);
    HDC desktop = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(desktop);
    HBITMAP bitmap = CreateCompatibleBitmap(desktop, 2, 2);
    // The bitmap SelectObject replaces is kept so that it can be put back after drawing: GDI does
    // not delete a bitmap that is still selected into a device context.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(DrawIconEx(memory, 0, 0, icon, 2, 2, 0, nullptr, DI_NORMAL));
    SelectObject(memory, previous);
    std::uint32_t pixels[4];
    // Four pixels of four bytes make 16 bytes, the count the call must return. Rows come top
    // first, so pixels[3] is the second pixel of the second row.
    EXPECT_EQ(GetBitmapBits(bitmap, sizeof pixels, pixels), LONG(sizeof pixels));
    EXPECT_EQ(pixels[3], 0x00C08040u);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, desktop);
    DestroyIcon(icon);

    // Bytes the toolkit cannot decode must give a null icon with the last error set, not an empty
    // icon.
    const BYTE notAnImage[] = {'n', 'o', 'p', 'e'};
    EXPECT_EQ(CreateIconFromResourceEx(notAnImage, sizeof notAnImage, TRUE, 0x30000, 2, 2, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    InstallWindowBackend(nullptr);
}

TEST_F(DesktopHelpersTest, PassPhrasesAreKeyedAsUtf16WithoutLineFeeds)
{
    ByteBuffer key = BufferOf("before");
    // With the line feeds dropped nothing is left, so the call fails and the key keeps its earlier
    // contents.
    EXPECT_FALSE(MakeUserKeyFromPassphrase(L"\n\n", key));
    EXPECT_EQ(BytesOf(key), "before");

    // Only the line feed goes; the carriage return stays. Three characters give six bytes, low
    // byte first, and they replace "before" instead of following it.
    ASSERT_TRUE(MakeUserKeyFromPassphrase(L"a\r\nb", key));
    EXPECT_EQ(BytesOf(key), std::string("a\0\r\0b\0", 6));
    // A character beyond the basic plane is two code units.
    ASSERT_TRUE(MakeUserKeyFromPassphrase(L"\U0001F600", key));
    // U+1F600 is the pair D83D DE00, which in little-endian order is 3D D8 00 DE.
    EXPECT_EQ(BytesOf(key), std::string("\x3d\xd8\x00\xde", 4));

    // 56 characters are 112 bytes: cut to the first 56 bytes.
    wxString phrase;
    for (int i = 0; i < 57; ++i)
        phrase += wxUniChar('a' + i % 26);
    std::string cut;
    // 28 letters of two bytes are the 56 bytes kept. The braces matter: they make a string of
    // these two characters, where parentheses would take the letter as a repeat count.
    for (int i = 0; i < 28; ++i)
        cut += std::string{char('a' + i % 26), '\0'};
    ASSERT_TRUE(MakeUserKeyFromPassphrase(phrase.Left(56), key));
    EXPECT_EQ(BytesOf(key), cut);
    // 57 characters are 114 bytes: folded, word 56 added to word 0.
    ASSERT_TRUE(MakeUserKeyFromPassphrase(phrase, key));
    std::string folded = cut;
    // Character 56 is 'a' + 56 % 26, which is 'e'. The sum 0x61 + 0x65 is 0xC6 and still fits the
    // low byte, so the high byte of word 0 stays zero and no other byte changes.
    folded[0] = char('a' + 'e');
    EXPECT_EQ(BytesOf(key), folded);
}

TEST_F(DesktopHelpersTest, AKeyFileGivesItsFirst4096Bytes)
{
    std::string contents;
    // 251 shares no factor with 56 or 4096, so the pattern does not line up with the fold's blocks
    // or the read limit, and bytes taken from a wrong offset would differ.
    for (int i = 0; i < 10000; ++i)
        contents += char(i % 251);
    root.WriteFile("keys/long.key", contents);
    root.WriteFile("keys/first.key", contents.substr(0, 4096));
    std::string changedLate = contents;
    // Byte 5000 lies beyond the first 4096, so this file must give the same key as the unchanged
    // one.
    changedLate[5000] ^= 1;
    root.WriteFile("keys/late.key", changedLate);
    // Byte 4086 is in word 2043, the last of the first 4096 bytes that the
    // fold keeps (words 28 to 55 of each 56 take no part).
    std::string changedEarly = contents;
    // Word 2043 is 36 * 56 + 27, and 27 is the last word of a block that still counts. A change in
    // one of the words after it would leave the key as it was.
    changedEarly[4086] ^= 1;
    root.WriteFile("keys/early.key", changedEarly);
    root.WriteFile("keys/empty.key", "");

    const auto read = [](const wchar_t* path) {
        ByteBuffer key = BufferOf("unset");
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this lambda
        // has to return the key.
        EXPECT_TRUE(ReadUserKeyFile(path, key)) << wxString(path);
        return BytesOf(key);
    };
    const std::string key = read(L"C:\\keys\\long.key");
    EXPECT_EQ(key, BytesOf(FoldUserKey(BufferOf(contents.substr(0, 4096)))));
    EXPECT_EQ(key.size(), 56u);
    EXPECT_EQ(read(L"C:\\keys\\first.key"), key);
    EXPECT_EQ(read(L"C:\\keys\\late.key"), key);
    EXPECT_NE(read(L"C:\\keys\\early.key"), key);
    // An empty file is a success with an empty key, so "unset" must be gone. A missing file,
    // below, is a failure and leaves the buffer alone.
    EXPECT_EQ(read(L"C:\\keys\\empty.key"), "");

    ByteBuffer untouched = BufferOf("unset");
    EXPECT_FALSE(ReadUserKeyFile(L"C:\\keys\\missing.key", untouched));
    EXPECT_EQ(BytesOf(untouched), "unset");
}

TEST_F(DesktopHelpersTest, ElevationIsRefusedAndAdministratorsCountAsElevated)
{
    // Cleared first, so that the access error checked below can only come from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(RunElevatedWithOwnerWindow(L"C:\\usr\\bin\\vantorconf"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to test as another user";
    EXPECT_FALSE(IsProcessNotElevated());
    // The same question asked as an ordinary user without extra groups; below, membership of the
    // administrators' group alone turns the answer round.
    AsNobody({}, [] { EXPECT_TRUE(IsProcessNotElevated()); });
    const group* administrators = getgrnam("sudo");
    if (!administrators)
        GTEST_SKIP() << "no group \"sudo\"";
    AsNobody({administrators->gr_gid}, [] { EXPECT_FALSE(IsProcessNotElevated()); });
}

TEST_F(DesktopHelpersTest, NetworkConnectionsAreTheMountedShares)
{
    // Lines in the form of Linux's mountinfo, where the file system type and the source follow the
    // lone dash. The cifs and smb3 lines count as network shares; ext4 and nfs4 do not.
    const std::string mounts =
        "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 21 0:50 / /mnt/share rw - cifs //srv/share rw\n"
        "41 21 0:51 /sub /mnt/backup rw - smb3 //nas/backup/sub/ rw\n"
        "42 21 0:52 / /mnt/nfs rw - nfs4 srv:/export rw\n";
    SetVolumeSources([&mounts] { return mounts; }, {});
    wxArrayString shares;
    // An entry already in the list shows that the shares are appended and the list is not cleared.
    shares.Add(L"kept");
    // The result is a status and not a count: it is 0 here with two shares found, and 0 again
    // below with none.
    EXPECT_EQ(ListConnectedNetworkShares(shares), 0u);
    wxArrayString expected;
    // The source "//nas/backup/sub/" loses its closing slash and turns to backslashes. Its mount
    // root "/sub" is not added a second time.
    for (const wchar_t* share : {L"kept", L"\\\\srv\\share", L"\\\\nas\\backup\\sub"})
        expected.Add(share);
    EXPECT_EQ(shares, expected);

    SetVolumeSources([] { return std::string("21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"); }, {});
    wxArrayString none;
    EXPECT_EQ(ListConnectedNetworkShares(none), 0u);
    EXPECT_TRUE(none.empty());
    // Empty functions replace the test's sources, so the made-up mount table does not carry over
    // into later tests.
    SetVolumeSources({}, {});
}

TEST_F(DesktopHelpersTest, TheStatusProgramIsWhereTheInstallerSaid)
{
    // Asked before and after the value is written: a missing value gives an empty path, and that
    // first answer must not be remembered.
    EXPECT_EQ(GetStatusApplicationPath(), wxString());
    wxRegKey settings(GetSettingsRegistryPath());
    ASSERT_TRUE(settings.Create());
    ASSERT_TRUE(settings.SetValue(L"StatusApplication", L"C:\\usr\\bin\\vantorstat"));
    EXPECT_EQ(GetStatusApplicationPath(), L"C:\\usr\\bin\\vantorstat");
}

} // namespace
