/*
 * Tests CryptProtectData and CryptUnprotectData over key files below a test root: one key for the
 * machine and one for each account. Protecting makes the missing key of the scope its flags
 * choose, and the blob records that scope, so unprotecting finds the key from the blob. The tests
 * cover the blob's layout, the refusal of changed or foreign bytes, the modes and owners of keys
 * and folders, and several processes making a key at once. Children made by RunChild act as
 * another account or race each other, and report through their exit status.
 */
#include "platform/base/last_error.h"
#include "platform/security/data_protection.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The two sets differ only in CRYPTPROTECT_LOCAL_MACHINE, which chooses the machine's key over the
// account's when protecting.
constexpr DWORD machine = CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE;
constexpr DWORD account = CRYPTPROTECT_UI_FORBIDDEN;
constexpr uid_t nobody = 65534;

class DataProtection : public ::testing::Test {
protected:
    std::string MachineKeyFile() const { return root.Posix("var/lib/windows/protect/machine.key"); }
    std::string AccountFolder(uid_t user) const
    {
        return root.Posix("var/lib/windows/protect/users/" + std::to_string(user));
    }

    // The test framework builds a new fixture for each test, so each one has a root object of its
    // own.
    TestRoot root;
};

Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

bool Protect(const Bytes& data, DWORD flags, Bytes& blob)
{
    return CryptProtectData(data.data(), static_cast<DWORD>(data.size()), flags, blob);
}

bool Unprotect(const Bytes& blob, DWORD flags, Bytes& data)
{
    return CryptUnprotectData(blob.data(), static_cast<DWORD>(blob.size()), flags, data);
}

// The last error of a failed unprotect, or ERROR_SUCCESS when it succeeded.
DWORD UnprotectError(const Bytes& blob)
{
    // The account flags serve for machine blobs too, because the scope is read from the blob.
    Bytes data;
    return Unprotect(blob, account, data) ? ERROR_SUCCESS : GetLastError();
}

// Runs body in a child process; its result is the exit status.
pid_t RunChild(const std::function<bool()>& body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1); // no destructors: the test root belongs to the parent
    return child;
}

bool ExitedCleanly(pid_t child)
{
    int status = 0;
    // Reaps the child as well. A child ended by a signal fails WIFEXITED and so counts as a
    // failure, not as status 0.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool BecomeNobody()
{
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    return setgid(nobody) == 0 && setuid(nobody) == 0;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(DataProtection, RoundTripsInBothScopes)
{
    // The third row leaves out CRYPTPROTECT_UI_FORBIDDEN to show that the scope depends on the
    // machine flag alone.
    const struct {
        DWORD flags;
        BYTE scope;
    } scopes[] = {{machine, 1}, {account, 0}, {CRYPTPROTECT_LOCAL_MACHINE, 1}};
    for (const auto& entry : scopes) {
        for (const Bytes& data : {Bytes{}, BytesOf("x"), Bytes(1000, 0xA5)}) {
            Bytes blob;
            ASSERT_TRUE(Protect(data, entry.flags, blob)) << GetLastError();
            // The overhead is the same for every length: no data gives 34 bytes, "x" gives 35 and
            // 1000 bytes give 1034.
            EXPECT_EQ(blob.size(), data.size() + 34);
            EXPECT_TRUE(IsProtectedDataBlob(blob.data(), blob.size()));
            // The scope follows four bytes of magic and one of version: 1 for the machine, 0 for
            // an account.
            EXPECT_EQ(blob[5], entry.scope);
            Bytes again;
            ASSERT_TRUE(Protect(data, entry.flags, again));
            EXPECT_NE(again, blob) << "every blob has a nonce of its own";

            // The blob, not the flags, says which key opens it.
            for (DWORD flags : {machine, account}) {
                Bytes opened;
                ASSERT_TRUE(Unprotect(blob, flags, opened)) << GetLastError();
                EXPECT_EQ(opened, data);
            }
        }
    }
}

TEST_F(DataProtection, AlteredBlobFailsWithInvalidData)
{
    const Bytes data = BytesOf("a password of some length");
    for (DWORD flags : {machine, account}) {
        Bytes blob;
        ASSERT_TRUE(Protect(data, flags, blob));
        const struct {
            const char* part;
            size_t offset;
        } alterations[] = {
            {"magic", 0}, {"version", 4}, {"scope", 5}, {"nonce", 10}, {"data", 20}, {"tag", blob.size() - 1},
        };
        for (const auto& alteration : alterations) {
            Bytes altered = blob;
            // Flipping the lowest bit turns scope 1 into 0 and 0 into 1, so an altered scope is
            // still a known one but names the other key. It must fail all the same.
            altered[alteration.offset] ^= 0x01;
            EXPECT_EQ(UnprotectError(altered), ERROR_INVALID_DATA) << alteration.part;
        }
        // The 25 bytes of data make a blob of 59. Neither 58 nor 60 bytes may open, so the length
        // has to match exactly.
        EXPECT_EQ(UnprotectError(Bytes(blob.begin(), blob.end() - 1)), ERROR_INVALID_DATA) << "cut short";
        Bytes longer = blob;
        longer.push_back(0);
        EXPECT_EQ(UnprotectError(longer), ERROR_INVALID_DATA) << "extended";
    }
}

TEST_F(DataProtection, ForeignBytesFailWithInvalidData)
{
    // Four bytes of magic, version 1 and scope 1: six bytes, far below the 34 that a blob of no
    // data takes.
    Bytes headerOnly = BytesOf("vndp");
    headerOnly.insert(headerOnly.end(), {1, 1});
    const struct {
        const char* what;
        Bytes bytes;
        // The answer expected from IsProtectedDataBlob. It is true for two cases that do not open,
        // so a true answer tells only that the bytes have the form of a blob, not that a key fits
        // them.
        bool looksOurs;
    } cases[] = {
        {"nothing", {}, false},
        {"blowfish blocks", Bytes(16, 0x5C), false},
        {"our header alone", headerOnly, false},
        {"our header, unknown scope", [] {
             Bytes bytes = BytesOf("vndp");
             bytes.insert(bytes.end(), {1, 7});
             // With 60 bytes the blob is long enough for 26 bytes of data, so its length is no
             // reason to refuse it.
             bytes.resize(60, 0);
             return bytes;
         }(), true},
        {"our header, sealed by nobody", [&] {
             Bytes bytes = headerOnly;
             // Magic, version, scope and length are all acceptable here; only the filler after the
             // header is wrong.
             bytes.resize(60, 0x33);
             return bytes;
         }(), true},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(IsProtectedDataBlob(entry.bytes.data(), entry.bytes.size()), entry.looksOurs) << entry.what;
        EXPECT_EQ(UnprotectError(entry.bytes), ERROR_INVALID_DATA) << entry.what;
    }

    Bytes blob;
    // A flag bit besides the two used in these tests is an error of its own and is not ignored.
    EXPECT_FALSE(Protect(BytesOf("x"), CRYPTPROTECT_UI_FORBIDDEN | 0x10, blob));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DataProtection, KeyFilesHaveTheirModes)
{
    Bytes blob;
    // Each scope makes its key on first use, so both calls must come before the files are looked
    // at.
    ASSERT_TRUE(Protect(BytesOf("x"), machine, blob));
    ASSERT_TRUE(Protect(BytesOf("x"), account, blob));
    const struct {
        std::string path;
        mode_t mode;
    } expected[] = {
        {root.Posix("var/lib/windows/protect"), 0755},
        {MachineKeyFile(), 0644},
        {root.Posix("var/lib/windows/protect/users"), 0755},
        {AccountFolder(geteuid()), 0700},
        {AccountFolder(geteuid()) + "/user.key", 0600},
    };
    for (const auto& entry : expected) {
        struct stat info {};
        ASSERT_EQ(stat(entry.path.c_str(), &info), 0) << entry.path;
        // The mask keeps the set-id and sticky bits, so a folder left at 01777 would not pass for
        // 0755.
        EXPECT_EQ(info.st_mode & 07777, entry.mode) << entry.path;
        EXPECT_EQ(info.st_uid, geteuid()) << entry.path;
    }
    // Read as root or as the owner, each key is a plain file; the machine's holds 32 bytes, and
    // the two scopes must not share one key.
    EXPECT_EQ(ReadBytes(MachineKeyFile()).size(), 32u);
    EXPECT_NE(ReadBytes(MachineKeyFile()), ReadBytes(AccountFolder(geteuid()) + "/user.key"));
}

TEST_F(DataProtection, KeysThatOthersCouldChangeAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    Bytes blob;
    // Makes the key while all is in order, so the refusals below come from the changed mode or
    // owner.
    ASSERT_TRUE(Protect(BytesOf("x"), machine, blob));
    ASSERT_EQ(chmod(MachineKeyFile().c_str(), 0666), 0);
    // Root could still read and use the key, but a file that others may write is refused rather
    // than repaired.
    EXPECT_FALSE(Protect(BytesOf("x"), machine, blob));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The mode is put right again, so that the foreign owner alone causes the second refusal.
    ASSERT_EQ(chmod(MachineKeyFile().c_str(), 0644), 0);
    ASSERT_EQ(chown(MachineKeyFile().c_str(), nobody, nobody), 0);
    EXPECT_FALSE(Protect(BytesOf("x"), machine, blob));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

}

// An older layout let every account make folders in "users": one made for
// another account is set aside and the account's own made anew, and the
// folder of "users" itself becomes root's alone.
TEST_F(DataProtection, AnAccountFolderSomeoneElseMadeIsSetAsideAndMadeAnew)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders away";
    const std::string users = root.Posix("var/lib/windows/protect/users");
    // A key of the usual 32 bytes is planted, so its size does not give it away.
    root.WriteFile("var/lib/windows/protect/users/" + std::to_string(nobody) + "/user.key", std::string(32, 'k'));
    ASSERT_EQ(chmod(users.c_str(), 01777), 0);
    ASSERT_EQ(chmod(AccountFolder(nobody).c_str(), 0700), 0);
    // The two folders are owned crosswise: root has the one for nobody, and nobody has the one for
    // root. The mode of 0700 is already right for the first, which leaves the owner as its fault.
    ASSERT_EQ(chown(AccountFolder(nobody).c_str(), 0, 0), 0);
    root.WriteFile("var/lib/windows/protect/users/0/.keep", "");
    ASSERT_EQ(chown(AccountFolder(0).c_str(), nobody, nobody), 0);

    // The folders are repaired by two routes: this call handles the one for nobody, while root's
    // own is handled as a side effect of protecting with the account flags.
    ASSERT_TRUE(PrepareAccountProtectFolder(nobody));
    Bytes blob;
    ASSERT_TRUE(Protect(BytesOf("x"), account, blob)) << "root's own, set aside and made anew";
    struct stat info {};
    ASSERT_EQ(stat(users.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(info.st_uid, 0u);
    for (const uid_t owner : {uid_t(0), nobody}) {
        ASSERT_EQ(stat(AccountFolder(owner).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        // The old folder is renamed with a numbered suffix and not deleted, so its content is
        // kept.
        EXPECT_TRUE(std::filesystem::exists(AccountFolder(owner) + ".set-aside.1")) << owner;
    }
    EXPECT_FALSE(std::filesystem::exists(AccountFolder(nobody) + "/user.key")) << "the planted key is not used";

    // Nobody can make another account's folder any more.
    const pid_t child = RunChild([&] {
        // The check of errno makes sure the refusal is one of permission, not some other failure
        // such as a folder that already exists.
        return BecomeNobody() && mkdir((users + "/4242").c_str(), 0700) != 0 && errno == EACCES;
    });
    EXPECT_TRUE(ExitedCleanly(child));
}

TEST_F(DataProtection, OnlyTheAccountOpensItsBlobsWhileEveryoneOpensMachineBlobs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const Bytes data = BytesOf("secret");
    Bytes machineBlob;
    Bytes rootBlob;
    // Both blobs are made before the fork, so the child inherits them in memory and needs no file
    // to get them.
    ASSERT_TRUE(Protect(data, machine, machineBlob));
    ASSERT_TRUE(Protect(data, account, rootBlob));
    // The service makes each account's folder.
    ASSERT_TRUE(PrepareAccountProtectFolder(nobody));

    // A failed expectation in the child would not reach the parent's test result, so the checks
    // are gathered into one bool for the exit status.
    const pid_t child = RunChild([&] {
        if (!BecomeNobody())
            return false;
        Bytes opened;
        const bool opensMachineBlob = Unprotect(machineBlob, account, opened) && opened == data;
        // Another account's blob gives the same error as altered bytes, not ERROR_ACCESS_DENIED.
        const bool rootsBlobRefused = !Unprotect(rootBlob, account, opened) && GetLastError() == ERROR_INVALID_DATA;
        Bytes own;
        const bool ownRoundTrip = Protect(data, account, own) && Unprotect(own, account, opened) && opened == data;
        // The test root's top folder belongs to root; leave the blob in the account's own folder.
        WriteBytes(AccountFolder(nobody) + "/blob", own);
        return opensMachineBlob && rootsBlobRefused && ownRoundTrip;
    });
    ASSERT_TRUE(ExitedCleanly(child));

    struct stat info {};
    ASSERT_EQ(stat((AccountFolder(nobody) + "/user.key").c_str(), &info), 0);
    // The child made this key after giving up root, so the file belongs to nobody.
    EXPECT_EQ(info.st_uid, nobody);
    // Root may read the file, yet root's own account key does not open the blob.
    EXPECT_EQ(UnprotectError(ReadBytes(AccountFolder(nobody) + "/blob")), ERROR_INVALID_DATA);
}

TEST_F(DataProtection, ProcessesRacingToMakeAKeyAllUseTheSameOne)
{
    constexpr int processCount = 8;
    const Bytes data = BytesOf("raced");
    // The first round makes only the machine's key, so the account's key is still missing when the
    // second round races for it.
    for (DWORD flags : {machine, account}) {
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < processCount; ++i) {
            const std::string blobFile = root.Posix("blob-" + std::to_string(i));
            children.push_back(RunChild([&, blobFile] {
                // A read on a pipe ends only when every write end is closed. A child that kept its
                // inherited copy would wait for itself forever.
                close(gate[1]);
                char ignored;
                (void)!read(gate[0], &ignored, 1); // returns when the parent closes the gate
                Bytes blob;
                if (!Protect(data, flags, blob))
                    return false;
                WriteBytes(blobFile, blob);
                return true;
            }));
        }
        close(gate[0]);
        // The parent held the last write end while it forked all eight children; closing it
        // releases them together, so they meet the missing key at about the same time.
        close(gate[1]);
        for (pid_t child : children)
            EXPECT_TRUE(ExitedCleanly(child));

        for (int i = 0; i < processCount; ++i) {
            Bytes opened;
            // The parent opens every blob with the key that is now on disk. A child that had used
            // a key of its own, later replaced by another's, would fail here.
            EXPECT_TRUE(Unprotect(ReadBytes(root.Posix("blob-" + std::to_string(i))), flags, opened)) << i;
            EXPECT_EQ(opened, data);
        }
        // No temporaries are left beside the key.
        const std::string folder = flags == machine ? root.Posix("var/lib/windows/protect") : AccountFolder(geteuid());
        std::vector<std::string> entries;
        DIR* listing = opendir(folder.c_str());
        ASSERT_NE(listing, nullptr);
        while (dirent* entry = readdir(listing)) {
            // Matching ".key" anywhere in the name also catches a leftover with a further suffix,
            // while the "users" folder beside the machine's key is passed over.
            if (std::string(entry->d_name).find(".key") != std::string::npos)
                entries.push_back(entry->d_name);
        }
        closedir(listing);
        EXPECT_EQ(entries, std::vector<std::string>{flags == machine ? "machine.key" : "user.key"});
    }
}
