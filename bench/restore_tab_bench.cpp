// restore_tab_bench [MiB of big files [small files]]: the restore tab on a
// real display (run it under tests/conf/run_under_xvfb.sh). Verify's
// hashing beside md5sum (restore_verify_hashing.h), by default 512 MiB in
// files of 16 MiB and 10,000 files of 4 KiB.
#include "bench/restore_verify_hashing.h"
#include "conf/app/tavro_configuration.h"

#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>

namespace {

class BenchConfiguration : public TavroConfiguration {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

} // namespace

int main(int argc, char** argv)
{
    const int bigMiB = argc > 1 ? std::atoi(argv[1]) : 512;
    const int smallFiles = argc > 2 ? std::atoi(argv[2]) : 10000;
    wxApp::SetInstance(new BenchConfiguration);
    if (bigMiB < 0 || smallFiles < 0 || !wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int status = 0;
    {
        TestRoot root;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "restore tab");
        frame->Show();
        status = restore_verify_bench::RunVerifyHashing(root, frame, bigMiB, smallFiles);
        frame->Destroy();
        wxTheApp->Yield(true);
    }
    wxEntryCleanup();
    return status;
}
