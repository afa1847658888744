// unanswered_windows COUNT: lists COUNT top-level windows on its instance
// socket (instance_socket.h: in $XDG_RUNTIME_DIR, for $DISPLAY) and never
// answers a message to one of them, as a program whose GUI thread hangs in
// the first message it takes. It links no toolkit library. Exit code 2 on
// a wrong command line or when it cannot listen; otherwise it runs until
// killed.
#include "platform/desktop/instance_socket.h"
#include "platform/drives/name_encoding.h"
#include "platform/process/process_snapshot.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace {

class Unanswering : public InstanceRequestHandler {
public:
    explicit Unanswering(std::uint32_t count) : count(count) {}

    void OnText(const std::string&) override {}
    std::vector<std::uint32_t> OnEnumerateWindows() override
    {
        std::vector<std::uint32_t> windows;
        for (std::uint32_t window = 1; window <= count; ++window)
            windows.push_back(window);
        return windows;
    }
    std::int64_t OnWindowMessage(std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t) override
    {
        for (;;)
            pause();
    }
    void OnRefused(DWORD, DWORD) override {}

private:
    const std::uint32_t count;
};

} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const unsigned long count = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || count == 0 || count > InstanceWindowLimit)
        return 2;
    const std::string folder = GetUserRuntimeFolder();
    const std::string name = ToUtf8(GetProcessName(DWORD(getpid())));
    InstanceListener listener;
    if (folder.empty() || name.empty() || !listener.Listen(folder + "/" + MakeInstanceName(name, GetDesktopName())))
        return 2;
    Unanswering handler{std::uint32_t(count)};
    for (;;) {
        pollfd waiting{listener.GetDescriptor(), POLLIN, 0};
        if (poll(&waiting, 1, -1) < 0 && errno != EINTR)
            return 2;
        listener.Serve(handler);
    }
}
