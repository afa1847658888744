// The set-up wizard's encryption page on its own: a plain wizard, steps of
// the test's own and a sender that records, no application object.
#include "conf/wizard/encryption_page.h"
#include "conf/wizard/setup_steps.h"
#include "runtime/pipe/pipe_messages.h"
#include "tests/conf/conf_fixture.h"

#include <wx/radiobut.h>
#include <wx/wizard.h>

#include <vector>

namespace {

// Gives the page the little it needs from the wizard around it: the one answer that varies is
// whether the own key was confirmed. The rest return null or false, so the page has to work
// without a store or a file selection.
class StandInSteps : public SetupSteps {
public:
    explicit StandInSteps(bool ownKeyConfirmed) : ownKeyConfirmed(ownKeyConfirmed) {}

    wxWizardPage* GetNextPage(const wxWizardPage*) const override { return nullptr; }
    wxWizardPage* GetPrevPage(const wxWizardPage*) const override { return nullptr; }
    wxButton* GetNextButton() const override { return nullptr; }
    void UpdateBanner() override {}
    bool IsScanDone() const override { return false; }
    ConfigurationStore* GetConfigurationStore() const override { return nullptr; }
    SelectedFiles* GetSelectedFiles() const override { return nullptr; }
    bool IsOwnKeyConfirmed() const override { return ownKeyConfirmed; }

private:
    bool ownKeyConfirmed;
};

using EncryptionPageTest = ConfTest;

TEST_F(EncryptionPageTest, ApplySendsTheChosenTypeOnceThePageWasLeftForward)
{
    // Never means that no page-changing event reaches the page before Apply.
    enum class Left { Forward, Back, Never };
    const struct {
        bool ownKey;
        bool keyConfirmed;
        Left left;
        // The types expected in order; an empty list means Apply must send nothing.
        std::vector<std::int32_t> sent;
    } cases[] = {
        {false, false, Left::Forward, {0}},
        // The key itself goes in the key page's own message.
        {true, true, Left::Forward, {1}},
        {true, false, Left::Forward, {}},
        {false, false, Left::Back, {}},
        {false, false, Left::Never, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << "own key " << test.ownKey << ", confirmed " << test.keyConfirmed
                                          << ", left " << int(test.left));
        StandInSteps steps(test.keyConfirmed);
        std::vector<std::int32_t> sent;
        auto* wizard = new wxWizard(nullptr, wxID_ANY, "wizard");
        auto* page = new EncryptionPage(wizard, steps, [&](std::unique_ptr<PipeMessageBase> message) {
            const auto* encryption = dynamic_cast<const EncryptionPipeMessage*>(message.get());
            EXPECT_NE(encryption, nullptr);
            if (encryption) {
                sent.push_back(encryption->encryptionType);
                // The page announces only the type, even for an own key.
                EXPECT_EQ(encryption->userKey.GetDataLen(), 0u);
            }
            return true;
        });
        (test.ownKey ? page->GetOwnKeyOption() : page->GetDefaultKeyOption())->SetValue(true);
        if (test.left != Left::Never) {
            // The wizard is never run, so the event is built by hand; its third argument is the
            // direction, true for forward.
            wxWizardEvent changing(wxEVT_WIZARD_PAGE_CHANGING, wizard->GetId(), test.left == Left::Forward, page);
            // Handled before the call returns, so the page knows how it was left when Apply runs.
            page->GetEventHandler()->ProcessEvent(changing);
        }
        page->Apply();
        // An own key that was not confirmed sends nothing at all, rather than falling back to type
        // 0.
        EXPECT_EQ(sent, test.sent);
        // The page is the wizard's child and is destroyed with it.
        wizard->Destroy();
    }
}

} // namespace
