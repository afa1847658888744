// The utility's list of network shares: what its Save stores and what it
// hands to the service, through a sender of the test's own.
#include "conf/app/network_share_list.h"
#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/shares/shares.h"
#include "tests/conf/conf_fixture.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace {

using SentPassword = std::pair<wxString, wxString>;

// The helpers read and write the network_user key directly, so the test seeds and checks user
// names without relying on NetworkShareList itself.
class NetworkShareListTest : public ConfTest {
protected:
    static void StoreUser(const wxString& share, const wxString& user)
    {
        // ASSERT_TRUE only compiles in a void function, and a failure leaves this helper alone:
        // the calling test goes on.
        wxRegKey key(GetSettingsRegistryPath() + L"\\network_user");
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(share, user));
    }

    static wxString StoredUser(const wxString& share)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\network_user");
        wxString user;
        return key.Exists() && key.HasValue(share) && key.QueryValue(share, user) ? user : wxString(L"<none>");
    }
};

TEST_F(NetworkShareListTest, SaveStoresTheUserNamesAndHandsThePasswordsToTheServiceAlone)
{
    // Whether or not the service takes the passwords now, the names stay.
    for (const bool serviceTakes : {true, false}) {
        SCOPED_TRACE(serviceTakes ? "service takes" : "service refuses");
        SetOption(L"networksharesupport", 1);
        StoreUser(L"\\\\srv\\old", L"bob");
        StoreUser(L"\\\\srv\\kept", L"carl");
        NetworkShareList list;
        list.LoadStored();
        list.RemoveShare(L"\\\\srv\\old");
        list.AddShare(L"\\\\srv\\new", L"ann", L"s3cret-pw");

        std::vector<SentPassword> sent;
        // The message is recorded before the verdict is returned, so a refusing service must see
        // the same two messages as a willing one. Any other message type casts to null and fails
        // the test here.
        list.Save([&](std::unique_ptr<PipeMessageBase> message) {
            const auto* password = dynamic_cast<const SetNetworkSharePasswordPipeMessage*>(message.get());
            EXPECT_NE(password, nullptr);
            if (password)
                sent.emplace_back(password->share, password->password);
            return serviceTakes;
        });

        // The forgotten share's password is deleted by the service, too.
        EXPECT_EQ(sent, (std::vector<SentPassword>{{L"\\\\srv\\old", L""}, {L"\\\\srv\\new", L"s3cret-pw"}}));
        NetworkShareSet shares;
        NetworkShareCredentials credentials;
        ASSERT_TRUE(ListStoredNetworkShares(shares, credentials));
        EXPECT_EQ(std::vector<wxString>(shares.begin(), shares.end()),
                  (std::vector<wxString>{L"\\\\srv\\kept", L"\\\\srv\\new"}));
        EXPECT_EQ(StoredUser(L"\\\\srv\\new"), L"ann");
        EXPECT_EQ(StoredUser(L"\\\\srv\\kept"), L"carl");
        // The password must not be in any regular file under the fixture's root, whichever one
        // Save might have written it to.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(root.ReadFile(std::filesystem::relative(entry.path(), root.Path())).find("s3cret-pw"),
                          std::string::npos)
                    << entry.path();
            }
        }
        // Without this, ann's entry from the first pass would still be there in the second and
        // would hide a Save that drops names when the service refuses.
        ASSERT_TRUE(wxRegKey(GetSettingsRegistryPath() + L"\\network_user").DeleteSelf());
    }
}

} // namespace
