// The main window's pages over a test machine: the real MainFrame opened
// on a fresh configuration, the time zone and locale pinned (UTC, "C"),
// settings written as the service and the server configuration write
// them, and what a page saved read back as a table of values.
#pragma once

#include "conf/app/main_frame.h"
#include "conf/app/tavro_configuration.h"
#include "conf/model/selected_files.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "stores/config/configuration_store.h"
#include "tests/conf/conf_fixture.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/settings_writes.h"

#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <ctime>
#include <grp.h>
#include <map>
#include <string>
#include <vector>

class PagesTest : public ConfTest {
protected:
    void SetUp() override
    {
        tzset();
        ConfTest::SetUp();
    }
    void TearDown() override
    {
        ConfTest::TearDown();
        zone.reset();
        tzset();
    }

    MainFrame* OpenFrame()
    {
        auto* store = new ConfigurationStore();
        frame = new MainFrame(GetConfigurationApp(), store, new SelectedFiles(store, GetConfigurationApp().GetStatCache()));
        frame->Show();
        return frame;
    }
    template <typename Page>
    Page* OpenPage(size_t index)
    {
        OpenFrame();
        frame->GetNotebook()->SetSelection(index);
        return dynamic_cast<Page*>(frame->GetNotebook()->GetPage(index));
    }

    // The machine's key of section given to the administrators group, as the
    // service's set-up gives it; the group's id.
    static gid_t GiveToAdministrators(const wxString& section)
    {
        const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
        EXPECT_NE(administrators, nullptr) << "no group " << GetAdministratorsGroupName();
        const gid_t group = administrators ? administrators->gr_gid : 0;
        EXPECT_TRUE(wxRegKey(MachineSettingsKey(section)).SetAccess(ObjectAccess::AdministratorsEveryoneReads, group));
        return group;
    }

    // As the server configuration imposes a value: the machine's value and its mark.
    static void Force(const wxString& section, const wxString& name, long value)
    {
        WriteSetting(MachineSettingsKey(section), name, value);
        ForceSetting(section, name, 1);
    }

    // "HKLM options name" or "HKCU options name" -> the stored value as text,
    // for each of names present in the machine's and the user's key of section.
    static std::map<std::string, std::string> Dump(const wxString& section, const std::vector<std::string>& names)
    {
        std::map<std::string, std::string> values;
        for (const auto& [scope, path] : {std::pair{"HKLM", MachineSettingsKey(section)}, {"HKCU", UserSettingsKey(section)}}) {
            wxRegKey key(path);
            for (const std::string& name : names) {
                if (!key.Exists() || !key.HasValue(name))
                    continue;
                wxString text;
                long number = 0;
                const std::string where = std::string(scope) + " " + section.utf8_string() + " " + name;
                if (key.GetValueType(name) == wxRegKey::Type_Dword && key.QueryValue(name, &number))
                    values[where] = std::to_string(number);
                else if (key.QueryValue(name, text))
                    values[where] = text.utf8_string();
            }
        }
        return values;
    }

    // The check box of a page by its label.
    static wxCheckBox* Box(wxWindow* page, const wxString& label)
    {
        auto* box = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByLabel(label, page));
        EXPECT_NE(box, nullptr) << label;
        return box;
    }
    // As a click on the box does, without the mouse.
    static void Toggle(wxCheckBox* box)
    {
        box->SetValue(!box->GetValue());
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(box->GetValue());
        box->GetEventHandler()->ProcessEvent(event);
    }
    // Every window of class Window below window, in the order made.
    template <typename Window>
    static std::vector<Window*> Descendants(wxWindow* window)
    {
        std::vector<Window*> found;
        for (wxWindow* child : window->GetChildren()) {
            if (auto* match = dynamic_cast<Window*>(child))
                found.push_back(match);
            const std::vector<Window*> below = Descendants<Window>(child);
            found.insert(found.end(), below.begin(), below.end());
        }
        return found;
    }
    // A click on the left of window, where a check box has its box.
    static void Click(wxWindow* window)
    {
        PumpFor(std::chrono::milliseconds(100));
        const wxRect area = window->GetScreenRect();
        wxUIActionSimulator mouse;
        mouse.MouseMove(area.GetPosition() + wxSize(area.GetHeight() / 2, area.GetHeight() / 2));
        PumpFor(std::chrono::milliseconds(100));
        mouse.MouseDown();
        PumpFor(std::chrono::milliseconds(50));
        mouse.MouseUp();
    }

    // Pinned before the frame reads them.
    std::unique_ptr<ScopedEnvironmentVariable> zone = std::make_unique<ScopedEnvironmentVariable>("TZ", "UTC");
    ScopedEnvironmentVariable locale{"LC_ALL", "C"};
    MainFrame* frame = nullptr;
};
