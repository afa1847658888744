/*
 * Starts wxWidgets from a list of arguments while keeping its own choice of log target out.
 */
#include "service/app/base_library_start.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

bool StartBaseLibrary(const std::vector<std::wstring>& arguments)
{
    // The library keeps argv for the life of the process.
    static std::vector<std::wstring> kept;
    // Points into the strings of kept, so it is refilled after each assignment to kept.
    static std::vector<wxChar*> argv;
    kept = arguments;
    argv.clear();
    for (std::wstring& argument : kept)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(kept.size());

    wxLog* const ours = wxLog::SetActiveTarget(nullptr);
    const bool started = wxEntryStart(argc, argv.data());
    // Puts the former target back and deletes the one made active meanwhile, if any.
    delete wxLog::SetActiveTarget(ours);
    return started && wxTheApp != nullptr;
}
