// The signed manifest of a client update: what passes is exactly the
// documented form, signed by the key, of a version newer than the build's
// (1.0.0.1) and with arguments the branding allows ("/quiet"); every other
// text is refused with its reason, even when it is signed.
#include "runtime/updates/update_manifest.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/update_publisher.h"

#include <fstream>
#include <iterator>

namespace {

// Each test gets a publisher with a key of its own. The key text is kept beside it because
// verification takes the key as a string, not as a path.
class UpdateManifestTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        publisher = std::make_unique<UpdatePublisher>(root.Posix("publisher"), root.Posix("key.pem"));
        // Has to follow the publisher's construction: that is what is given this path for its key,
        // and the text read here must belong to the key that Sign() uses.
        std::ifstream file(root.Posix("key.pem"));
        key.assign(std::istreambuf_iterator<char>(file), {});
    }

    // Signs whatever text it is given, so the signature fits even a malformed manifest and a
    // refusal must come from the text. Tests of the signature itself call VerifyUpdateManifest
    // directly.
    bool Verify(const std::string& text, UpdateManifest& manifest, wxString& reason) const
    {
        return VerifyUpdateManifest(text, publisher->Sign(text), key, manifest, reason);
    }

    std::unique_ptr<UpdatePublisher> publisher;
    std::string key;
};

TEST_F(UpdateManifestTest, TheDocumentedFormPasses)
{
    const std::string digest = ComputeSha256Hex("update").utf8_string();
    UpdateManifest manifest;
    wxString reason;
    ASSERT_TRUE(Verify("name vantor-setup_2.sh\nversion 1.0.0.2\nsha256 " + digest + "\nargument /quiet\n", manifest,
                       reason))
        << reason;
    EXPECT_EQ(manifest.name, "vantor-setup_2.sh");
    EXPECT_EQ(manifest.version, (1ULL << 48) | 2);
    EXPECT_EQ(manifest.sha256, wxString(digest));
    EXPECT_EQ(manifest.arguments, std::vector<wxString>{"/quiet"});
    // No arguments at all is a manifest too.
    ASSERT_TRUE(Verify("name a.sh\nversion 65535.0.0.0\nsha256 " + digest + "\n", manifest, reason)) << reason;
    // The same object held "/quiet" after the first call, so a successful verification has to
    // replace the arguments rather than add to them.
    EXPECT_TRUE(manifest.arguments.empty());
}

TEST_F(UpdateManifestTest, SignedTextsThatAreNoNewerManifestAreRefused)
{
    const std::string digest = ComputeSha256Hex("update").utf8_string();
    // A valid digest line shared by the rows, so that each row can go wrong in one place.
    const std::string tail = "sha256 " + digest + "\n";
    // The expected reason is a part of the message. It matters most for 1.0.0.65537: 65537 is
    // 0x10001, which cut to 16 bits would be 1 and read as the installed version. "no version"
    // shows that the part is rejected while parsing, not compared. In the last row the line ends
    // alone reach the size limit and the fields come on top.
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } refused[] = {
        {"the installed version", "name a.sh\nversion 1.0.0.1\n" + tail, "is not newer"},
        {"an older version", "name a.sh\nversion 0.9.9.9\n" + tail, "is not newer"},
        {"a part past 16 bits", "name a.sh\nversion 1.0.0.65537\n" + tail, "no version"},
        {"three parts", "name a.sh\nversion 2.0.0\n" + tail, "no version"},
        {"a sign", "name a.sh\nversion 2.0.0.-1\n" + tail, "no version"},
        {"a foreign argument", "name a.sh\nversion 2.0.0.0\n" + tail + "argument /evil\n", "is not allowed"},
        {"two arguments in one line", "name a.sh\nversion 2.0.0.0\n" + tail + "argument /quiet /quiet\n",
         "is not allowed"},
        {"another field", "name a.sh\nversion 2.0.0.0\n" + tail + "command /bin/sh\n", "no argument"},
        {"fields out of order", "version 2.0.0.0\nname a.sh\n" + tail, "no update name"},
        {"a name with a folder", "name ../a.sh\nversion 2.0.0.0\n" + tail, "no update name"},
        {"an upper-case digest", "name a.sh\nversion 2.0.0.0\nsha256 " + wxString(digest).Upper().utf8_string() + "\n",
         "no SHA-256"},
        {"no last line end", "name a.sh\nversion 2.0.0.0\nsha256 " + digest, "line end"},
        {"carriage returns", "name a.sh\r\nversion 2.0.0.0\r\n" + tail, "no update name"},
        {"not UTF-8", "name a\xff.sh\nversion 2.0.0.0\n" + tail, "not UTF-8"},
        {"too large", "name a.sh\nversion 2.0.0.0\n" + tail + std::string(MaxUpdateManifestSize, '\n'), "too large"},
    };
    for (const auto& entry : refused) {
        UpdateManifest manifest;
        wxString reason;
        EXPECT_FALSE(Verify(entry.text, manifest, reason)) << entry.what;
        // Without this check a row could pass because the text was refused for some other fault.
        EXPECT_TRUE(reason.Contains(entry.reason)) << entry.what << ": " << reason;
    }
}

TEST_F(UpdateManifestTest, AManifestIsNothingWithoutItsSignature)
{
    const std::string text = "name a.sh\nversion 2.0.0.0\nsha256 " + ComputeSha256Hex("update").utf8_string() + "\n";
    const std::string signature = publisher->Sign(text);
    // A folder and key file of its own keep this publisher from touching the key under test.
    const UpdatePublisher other(root.Posix("other"), root.Posix("other.pem"));
    std::string flipped = signature;
    // Flips the lowest bit of one byte, so the signature keeps its length.
    flipped[10] = char(flipped[10] ^ 1);
    // The base text is a valid manifest, and "/quiet" is an allowed argument. The edited row would
    // therefore pass if it were signed again, and its old signature is what refuses it.
    const struct {
        const char* what;
        std::string text;
        std::string signature;
    } refused[] = {
        {"no signature", text, ""},
        {"one bit of the signature", text, flipped},
        {"another key's signature", text, other.Sign(text)},
        {"edited after signing", text + "argument /quiet\n", signature},
    };
    for (const auto& entry : refused) {
        UpdateManifest manifest;
        wxString reason;
        EXPECT_FALSE(VerifyUpdateManifest(entry.text, entry.signature, key, manifest, reason)) << entry.what;
        EXPECT_TRUE(reason.Contains("signature does not verify")) << entry.what << ": " << reason;
    }
}

} // namespace
