// The fourth page of the main window: the options. Check boxes of the
// user's and the machine's options, the upload throttle window, the share
// of the bandwidth that backups may use while the user is active, and the
// proxy settings. A control whose option the server configuration forces,
// or that this user may not write, is disabled and is neither saved nor
// compared; so is the share for a user who is not an administrator, since
// the service takes it from administrators only. Such a user reads at the
// top of the page why the machine's options are closed.
//
// Four options act at once inside the utility: tooltips, hidden sets,
// advanced features and the graylist. The page holds them from its start
// (option_accessors.h), so that a click changes what every reader in the
// process sees without touching the registry; Save writes them and holds
// them again, and a close without Save leaves the registry as it was.
//
// The throttle window edits the option "throttle" in one of the forms the
// page writes (off, all day, a window, a window over midnight); a stored
// text that the controls cannot show as the same limit puts the throttle
// box in its third state and is written back unchanged until the user
// clicks the box.
//
// The page scrolls when the window is too small for it.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"

#include <wx/scrolwin.h>

#include <functional>
#include <memory>

class ProxyDialog;
class SelectedFiles;
class ShellTree;
class TimePickerCtrl;
class wxCheckBox;
class wxRadioButton;
class wxScrollEvent;
class wxSlider;
class wxStaticBox;
class wxStaticText;

class wxBoxSizer;

class OptionsPanel : public wxScrolledWindow {
public:
    // selection, fileSystemTree: the main window's, for the graylist box.
    OptionsPanel(wxWindow* parent, PipeMessageSender sendToService, SelectedFiles& selection,
                 ShellTree& fileSystemTree);

    // A control that is saved differs from its stored value.
    bool IsModified() const;
    // Writes every control that may be written, sends the share and saves
    // the proxy settings. True when the graylist option changed: the
    // selection it reconciled must be saved with it.
    bool Save();

    // The throttle text the controls stand for.
    wxString BuildThrottleText() const;

private:
    wxBoxSizer* columns = nullptr;
    wxSizer* leftColumn = nullptr;
    wxSizer* rightColumn = nullptr;
    void LoadThrottleText();
    // Puts the controls on the one line read; false when they cannot show it.
    bool ShowThrottleLine(int lineNumber, int start, int end, int rate, int firstRate, int previousEnd);
    void KeepThrottleText(const wxString& text);
    bool MayChangeThrottle() const;
    // The rule for the throttle group: the box checked and the option writable.
    void UpdateThrottleGroup();
    void EnableThrottleControls(bool enable);
    void EnableTimeControls(bool enable);
    void ShowRateStep(int step);
    wxCheckBox* AddBox(wxSizer* column, const wxString& label, bool value, bool enable);

    void OnCheckBox(wxCommandEvent& event);
    void OnRadioButton(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnProxyButton(wxCommandEvent& event);
    // Side by side while both columns fit the page's width, one above the
    // other on a narrow page, which then scrolls down only.
    void OnSize(wxSizeEvent& event);

    PipeMessageSender sendToService;
    SelectedFiles& selection;
    ShellTree& fileSystemTree;
    wxCheckBox* autologinBox;
    wxCheckBox* openFilesBox;
    wxCheckBox* efsBox;
    wxCheckBox* graylistBox;
    wxCheckBox* nlaBox = nullptr; // none on Windows 2000
    wxCheckBox* batteryBox;
    wxCheckBox* throttleBox;
    wxStaticText* throttleNote;
    wxStaticBox* throttleGroup;
    wxSlider* rateSlider;
    wxStaticText* rateLabel;
    wxRadioButton* allDayRadio;
    wxRadioButton* betweenRadio;
    wxStaticText* fromLabel;
    TimePickerCtrl* fromPicker;
    wxStaticText* toLabel;
    TimePickerCtrl* toPicker;
    wxStaticBox* shareBox;
    wxStaticText* shareLow;
    wxSlider* shareSlider;
    wxStaticText* shareHigh;
    wxCheckBox* tooltipsBox;
    wxCheckBox* notifyBox;
    wxCheckBox* progressBox;
    wxCheckBox* quotaBox;
    wxCheckBox* updateBox;
    wxCheckBox* hiddenSetsBox;
    wxCheckBox* advancedBox;
    wxCheckBox* contextMenuBox;
    wxCheckBox* namespaceBox;
    ProxyDialog* proxyDialog = nullptr;
    // The stored throttle text while the box is in its third state.
    wxString keptThrottleText;

    wxDECLARE_EVENT_TABLE();
};
