/*
 * Builds the options page and moves values between its controls and the stored options. The
 * constructor fills each control from its getter and sets its enabled flag; from then on that flag
 * decides whether IsModified compares the control and Save writes it, with the context menu box as
 * the one exception. Clicks on the check boxes all reach OnCheckBox, which passes the options that
 * act at once to their held values and brings dependent controls into line. Save releases each
 * held option, writes it and holds it again.
 */
#include "conf/panels/options_panel.h"

#include "client/desktop/elevation.h"
#include "client/desktop/prompter.h"
#include "client/settings/option_accessors.h"
#include "conf/app/group_box.h"
#include "conf/app/proxy_dialog.h"
#include "conf/app/shell_items.h"
#include "conf/app/time_picker_ctrl.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/panels/graylist_reconciliation.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/security/user_admin.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/platform_description.h"
#include "runtime/system/volume_map.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

constexpr int RateSliderId = 0;
constexpr int AllDayRadioId = 1;
constexpr int BetweenRadioId = 2;
constexpr int ProxyButtonId = 3;
constexpr int ShareSliderId = 4;
// Pixels between rows and around the columns. OnSize counts the columns' borders in this unit, so
// a change of the borders in the constructor must be matched there.
constexpr int Gap = 7;

wxString WithProductName(unsigned id)
{
    return FormatBrandingText(id, {LoadBrandingText(TextId::ProductName)});
}

// A box that may be written shows and compares its value; one that may not
// is left out of both.
bool Differs(const wxCheckBox* box, bool stored)
{
    // The null test is for nlaBox, which is not made on Windows 2000. IsThisEnabled reads the
    // box's own flag and ignores its parents, so a change still counts while a window around the
    // box is disabled.
    return box && box->IsThisEnabled() && box->GetValue() != stored;
}

} // namespace

// The check box entry takes any id, so the throttle box and every box made by AddBox share one
// handler. The share slider has no entry: its position is only read, by IsModified and Save.
wxBEGIN_EVENT_TABLE(OptionsPanel, wxScrolledWindow)
    EVT_CHECKBOX(wxID_ANY, OptionsPanel::OnCheckBox)
    EVT_COMMAND_SCROLL(RateSliderId, OptionsPanel::OnScroll)
    EVT_RADIOBUTTON(AllDayRadioId, OptionsPanel::OnRadioButton)
    EVT_RADIOBUTTON(BetweenRadioId, OptionsPanel::OnRadioButton)
    EVT_BUTTON(ProxyButtonId, OptionsPanel::OnProxyButton)
wxEND_EVENT_TABLE()

OptionsPanel::OptionsPanel(wxWindow* parent, PipeMessageSender sendToService, SelectedFiles& selection,
                           ShellTree& fileSystemTree)
    : wxScrolledWindow(parent, wxID_ANY),
      sendToService(std::move(sendToService)),
      selection(selection),
      fileSystemTree(fileSystemTree)
{
    auto* userGrid = new wxFlexGridSizer(1, Gap, 0);
    // Held before the box is filled, so that the box starts from the same value that later clicks
    // change. The other three held options follow the same order.
    HoldTooltips();
    tooltipsBox = AddBox(userGrid, WithProductName(TextId::ShowTooltipsIn), GetTooltips(), !IsTooltipsForced());
    progressBox = AddBox(userGrid, LoadBrandingText(TextId::ShowBackupProgress), GetProgress(), !IsProgressForced());
    notifyBox = AddBox(userGrid, LoadBrandingText(TextId::ShowNotifications), GetNotify(), !IsNotifyForced());
    quotaBox =
        AddBox(userGrid, LoadBrandingText(TextId::WarnMeWhenMyStorageSpace), GetQuotaWarn(), !IsQuotaWarnForced());
    // The process may run a client update itself.
    const bool mayUpdate = IsUserAdmin() || IsProcessNotElevated();
    // A process that may not update shows the box unchecked whatever is stored. The box is
    // disabled in that case, so the shown value is neither compared nor saved.
    updateBox = AddBox(userGrid, WithProductName(TextId::UpdateAutomatically), GetAutoUpdate() && mayUpdate,
                       !IsAutoUpdateForced() && mayUpdate);
    HoldHiddenSets();
    hiddenSetsBox = AddBox(userGrid, LoadBrandingText(TextId::ShowHiddenBackupSets), GetShowHiddenSets(),
                           !IsShowHiddenSetsForced());
    HoldShowAdvancedFeatures();
    advancedBox = AddBox(userGrid, LoadBrandingText(TextId::ShowAdvancedFeatures), GetShowAdvancedFeatures(),
                         !IsShowAdvancedFeaturesForced());
    contextMenuBox = AddBox(userGrid, LoadBrandingText(TextId::LeaveBackupCommandsOutOfFile),
                            GetDisableShellContextMenu(), !IsDisableShellContextMenuForced());
    namespaceBox = AddBox(
        userGrid,
        FormatBrandingText(TextId::HideIn,
                           {FormatBrandingText(TextId::NamedFolder, {LoadBrandingText(TextId::ProductOnlineBackup)}),
                            GetComputerFolderName()}),
        GetDisableShellNse(), !IsDisableShellNseForced());
    // Only disables the box and leaves its stored value showing. IsModified compares this box even
    // while it is disabled, so setting it here could make an untouched page count as modified.
    if (namespaceBox->GetValue())
        contextMenuBox->Disable();

    auto* machineGrid = new wxFlexGridSizer(1, Gap, 0);
    autologinBox =
        AddBox(machineGrid, WithProductName(TextId::LogInToAutomatically), GetAutoLogin(), !IsAutoLoginForced());
    openFilesBox = AddBox(machineGrid, LoadBrandingText(TextId::BackUpOpenFiles), GetOpenFile(),
                          !IsOpenFileForced() && !IsOpenFileReadOnly());
    efsBox = AddBox(machineGrid, LoadBrandingText(TextId::BackUpEncryptedFiles), GetEfsSupport(),
                    !IsEfsSupportForced() && !IsEfsSupportReadOnly());
    HoldGraylist();
    graylistBox = AddBox(machineGrid, LoadBrandingText(TextId::LetSystemAndProgramFoldersBe), GetGraylist(),
                         !IsGraylistForced() && !IsGraylistReadOnly());
    if (!IsWindows2000())
        nlaBox = AddBox(machineGrid, LoadBrandingText(TextId::BackUpOnAnyNetwork), GetIgnoreNla(),
                        !IsIgnoreNlaForced() && !IsIgnoreNlaReadOnly());
    batteryBox = AddBox(machineGrid, LoadBrandingText(TextId::BackUpWhileOnBattery), GetBackupOnBattery(),
                        !IsBackupOnBatteryForced() && !IsBackupOnBatteryReadOnly());

    leftColumn = new wxBoxSizer(wxVERTICAL);
    leftColumn->Add(userGrid);
    leftColumn->AddSpacer(Gap);
    leftColumn->Add(machineGrid);

    // Without wxCHK_ALLOW_3RD_STATE_FOR_USER only code can set the third state; a click moves the
    // box between checked and unchecked.
    throttleBox = new wxCheckBox(this, wxID_ANY, LoadBrandingText(TextId::LimitUploadSpeed), wxDefaultPosition,
                                 wxDefaultSize, wxCHK_3STATE);
    throttleBox->Enable(MayChangeThrottle());
    throttleNote = new wxStaticText(this, wxID_ANY, WithProductName(TextId::UploadsNoFasterThanThisIn));
    auto* throttleSizer = new wxStaticBoxSizer(new GroupBox(this, LoadBrandingText(TextId::UploadLimit)), wxVERTICAL);
    throttleGroup = throttleSizer->GetStaticBox();
    rateSlider = new wxSlider(throttleGroup, RateSliderId, 0, 0, 8, wxDefaultPosition, wxDefaultSize,
                              wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    rateLabel = new wxStaticText(throttleGroup, wxID_ANY, LoadBrandingText(TextId::Paused));
    // wxRB_GROUP starts the group and the next radio button joins it, so the two must be created
    // one after the other.
    allDayRadio = new wxRadioButton(throttleGroup, AllDayRadioId, LoadBrandingText(TextId::AllDay), wxDefaultPosition,
                                    wxDefaultSize, wxRB_GROUP);
    betweenRadio = new wxRadioButton(throttleGroup, BetweenRadioId, LoadBrandingText(TextId::Between));
    fromLabel = new wxStaticText(throttleGroup, wxID_ANY, LoadBrandingText(TextId::From));
    fromPicker = new TimePickerCtrl(throttleGroup, wxID_ANY);
    toLabel = new wxStaticText(throttleGroup, wxID_ANY, LoadBrandingText(TextId::To));
    toPicker = new TimePickerCtrl(throttleGroup, wxID_ANY);
    auto* timeRow = new wxBoxSizer(wxHORIZONTAL);
    timeRow->Add(fromLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 3);
    timeRow->Add(fromPicker, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, Gap);
    timeRow->Add(toLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 3);
    timeRow->Add(toPicker, 0, wxALIGN_CENTRE_VERTICAL);
    throttleSizer->Add(rateSlider, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, Gap);
    throttleSizer->Add(rateLabel, 0, wxLEFT | wxRIGHT, Gap);
    throttleSizer->AddSpacer(Gap);
    throttleSizer->Add(allDayRadio, 0, wxLEFT | wxRIGHT, Gap);
    throttleSizer->AddSpacer(3);
    throttleSizer->Add(betweenRadio, 0, wxLEFT | wxRIGHT, Gap);
    throttleSizer->Add(timeRow, 0, wxALL, Gap);

    auto* shareSizer =
        new wxStaticBoxSizer(new GroupBox(this, LoadBrandingText(TextId::BandwidthWhileYouWork)), wxVERTICAL);
    shareBox = shareSizer->GetStaticBox();
    auto* shareNote = new wxStaticText(shareBox, wxID_ANY, WithProductName(TextId::WhileYouUseThisComputerUploads));
    shareLow = new wxStaticText(shareBox, wxID_ANY, LoadBrandingText(TextId::Less));
    shareSlider = new wxSlider(shareBox, ShareSliderId, GetQuibFactor(), 5, 100);
    shareHigh = new wxStaticText(shareBox, wxID_ANY, LoadBrandingText(TextId::More));
    // The service takes the share from administrators only.
    const bool mayShare = !IsQuibFactorForced() && IsUserAdmin();
    // The slider has to be disabled itself, not just the box around it: Save and IsModified ask
    // IsThisEnabled, which does not look at parents.
    for (wxWindow* control : std::initializer_list<wxWindow*>{shareBox, shareNote, shareLow, shareSlider, shareHigh})
        control->Enable(mayShare);
    auto* shareRow = new wxBoxSizer(wxHORIZONTAL);
    shareRow->Add(shareLow, 0, wxALIGN_CENTRE_VERTICAL);
    shareRow->Add(shareSlider, 1, wxLEFT | wxRIGHT | wxALIGN_CENTRE_VERTICAL, Gap);
    shareRow->Add(shareHigh, 0, wxALIGN_CENTRE_VERTICAL);
    shareSizer->Add(new wxWrappingSizer(shareNote, 0), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, Gap);
    shareSizer->Add(shareRow, 0, wxEXPAND | wxALL, Gap);

    auto* proxyButton = new wxButton(this, ProxyButtonId, LoadBrandingText(TextId::ProxySettingsButton));

    rightColumn = new wxBoxSizer(wxVERTICAL);
    rightColumn->Add(throttleBox);
    rightColumn->Add(new wxWrappingSizer(throttleNote, 0), 0, wxEXPAND);
    rightColumn->AddSpacer(Gap);
    rightColumn->Add(throttleSizer, 0, wxEXPAND);
    rightColumn->AddSpacer(Gap);
    rightColumn->Add(shareSizer, 0, wxEXPAND);
    rightColumn->AddSpacer(Gap);
    rightColumn->Add(proxyButton);

    columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(leftColumn, 0, wxALL, Gap);
    columns->Add(rightColumn, 1, wxALL, Gap);
    auto* rows = new wxBoxSizer(wxVERTICAL);
    // The machine's options and the share are closed to this user: say why.
    if (!IsUserAdmin())
        rows->Add(new wxWrappingSizer(
                      new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::GreyedOutOptionsApplyToWhole)), 0),
                  0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * Gap);
    rows->Add(columns, 1, wxEXPAND);
    SetSizer(rows);
    SetScrollRate(5, 5);
    // Bound after the sizers are made, since OnSize uses both columns without a null test.
    Bind(wxEVT_SIZE, &OptionsPanel::OnSize, this);

    // Open files are shadow-copied, which needs NTFS and a later system.
    if (!NtfsVolumeExists()) {
        // The unchecked state is for show. Disabling the box keeps Save from writing it over the
        // stored option.
        openFilesBox->SetValue(false);
        openFilesBox->Disable();
        openFilesBox->SetLabel(LoadBrandingText(TextId::BackUpOpenFilesNeedsVolume));
    }
    if (IsWindows2000()) {
        // Comes after the NTFS test, so this label wins when both apply.
        openFilesBox->SetValue(false);
        openFilesBox->Disable();
        openFilesBox->SetLabel(LoadBrandingText(TextId::BackUpOpenFilesNotOn));
    }
    LoadThrottleText();
    // Needs this-> because the parameter of the same name was moved from in the initializer list
    // and is empty or unspecified by now. The dialog is made once and kept for the life of the
    // page.
    proxyDialog = new ProxyDialog(this, this->sendToService);
}

// The page is the box's parent and the column only places it, so the order of the calls gives both
// the order on the page and the tab order. Passing enable as false also takes the box out of
// saving and comparing.
wxCheckBox* OptionsPanel::AddBox(wxSizer* column, const wxString& label, bool value, bool enable)
{
    auto* box = new wxCheckBox(this, wxID_ANY, label);
    box->SetValue(value);
    box->Enable(enable);
    column->Add(box);
    return box;
}

bool OptionsPanel::IsModified() const
{
    // The context menu box is tested by hand because the namespace box can disable it and check it
    // at the same time. With false stored, that leaves a disabled box at true, which Differs would
    // pass over but Save writes.
    return Differs(autologinBox, GetAutoLogin()) || Differs(tooltipsBox, GetTooltips()) ||
           Differs(openFilesBox, GetOpenFile()) || Differs(efsBox, GetEfsSupport()) ||
           Differs(nlaBox, GetIgnoreNla()) || Differs(batteryBox, GetBackupOnBattery()) ||
           Differs(notifyBox, GetNotify()) || Differs(progressBox, GetProgress()) ||
           Differs(quotaBox, GetQuotaWarn()) || Differs(updateBox, GetAutoUpdate()) ||
           (!IsDisableShellContextMenuForced() && contextMenuBox->GetValue() != GetDisableShellContextMenu()) ||
           Differs(namespaceBox, GetDisableShellNse()) ||
           (throttleBox->IsThisEnabled() && BuildThrottleText() != GetThrottle()) ||
           (shareSlider->IsThisEnabled() && shareSlider->GetValue() != GetQuibFactor()) || proxyDialog->IsModified();
}

bool OptionsPanel::Save()
{
    const auto write = [](const wxCheckBox* box, void (*set)(bool)) {
        if (box && box->IsThisEnabled())
            set(box->GetValue());
    };
    write(autologinBox, SetAutoLogin);
    // While an option is held, its setter changes only the held value. The release must come first
    // for the write to reach the registry, and the hold afterwards lets clicks act without writing
    // again.
    ReleaseTooltips();
    write(tooltipsBox, SetTooltips);
    HoldTooltips();
    write(openFilesBox, SetOpenFile);
    write(efsBox, SetEfsSupport);
    ReleaseGraylist();
    // Compared after the release, so against the stored value. The held one already follows the
    // box: with false stored and the box just checked, the held value is true and would show no
    // change.
    const bool graylistChanged = graylistBox->IsThisEnabled() && graylistBox->GetValue() != GetGraylist();
    if (graylistChanged) {
        SetGraylist(graylistBox->GetValue());
        // The file-system selection and the sets must be scanned again.
        SetFsScan(true);
        SetSetScan(true);
    }
    // Runs whether or not the value changed, because the release above does too.
    HoldGraylist();
    write(nlaBox, SetIgnoreNla);
    write(batteryBox, SetBackupOnBattery);
    write(notifyBox, SetNotify);
    write(progressBox, SetProgress);
    write(quotaBox, SetQuotaWarn);
    write(updateBox, SetAutoUpdate);
    ReleaseHiddenSets();
    write(hiddenSetsBox, SetShowHiddenSets);
    HoldHiddenSets();
    ReleaseShowAdvancedFeatures();
    write(advancedBox, SetShowAdvancedFeatures);
    HoldShowAdvancedFeatures();
    // Written while the namespace box holds it disabled and checked too.
    if (!IsDisableShellContextMenuForced())
        SetDisableShellContextMenu(contextMenuBox->GetValue());
    // Unlike the plain writes, this acts only on a change, so an ordinary Save does not register
    // the extensions again. The test must precede the setter, after which the two values agree.
    if (Differs(namespaceBox, GetDisableShellNse())) {
        SetDisableShellNse(namespaceBox->GetValue());
        // The extension's registration follows the option.
        RegisterShellExtensions();
    }
    if (throttleBox->IsThisEnabled())
        SetThrottle(BuildThrottleText());
    // Sent on every Save, changed or not: the service keeps the value.
    if (shareSlider->IsThisEnabled())
        sendToService(std::make_unique<PipeMessage>(PipeMessageCode::SetQuibFactor, std::int64_t(shareSlider->GetValue())));
    proxyDialog->Save();
    return graylistChanged;
}

void OptionsPanel::OnCheckBox(wxCommandEvent&)
{
    // Held options: only the held values change.
    if (tooltipsBox->IsThisEnabled())
        SetTooltips(tooltipsBox->GetValue());
    if (hiddenSetsBox->IsThisEnabled())
        SetShowHiddenSets(hiddenSetsBox->GetValue());
    if (advancedBox->IsThisEnabled())
        SetShowAdvancedFeatures(advancedBox->GetValue());
    // Without the namespace folder there is no context menu either.
    contextMenuBox->Enable(!namespaceBox->GetValue() && !IsDisableShellContextMenuForced());
    // Clearing the namespace box later enables the context menu box again but leaves it checked;
    // the earlier value is not brought back.
    if (namespaceBox->GetValue())
        contextMenuBox->SetValue(true);
    // Any check box click gets here, and reconciling clears and replays part of the selection, so
    // it runs only when the box and the held value differ. ReconcileGraylist sets the held value
    // first, so a click on another box then finds them equal.
    if (graylistBox->IsThisEnabled() && graylistBox->GetValue() != GetGraylist())
        ReconcileGraylist(graylistBox->GetValue(), selection, fileSystemTree);
    UpdateThrottleGroup();
}

void OptionsPanel::OnSize(wxSizeEvent& event)
{
    // Lets the scrolled window handle the event as well, which it needs for its layout and scroll
    // bars.
    event.Skip();
    // Each column has a border of Gap on both sides, which its own minimum leaves out: four in
    // all. Columns of 200 and 260 pixels need 200 + 260 + 28 = 488, so a client width of 487
    // stacks them.
    const int sideBySide = leftColumn->CalcMin().x + rightColumn->CalcMin().x + 4 * Gap;
    const int orientation = GetClientSize().x < sideBySide ? wxVERTICAL : wxHORIZONTAL;
    if (columns->GetOrientation() == orientation)
        return;
    columns->SetOrientation(orientation);
    // Takes the scrollable size from the sizer's new minimum; otherwise the scroll range would
    // still be that of the old arrangement.
    FitInside();
}

void OptionsPanel::OnProxyButton(wxCommandEvent&)
{
    // The result is not needed here: the page's IsModified and Save ask the dialog itself.
    GetPrompter().ShowModal(*proxyDialog);
}
