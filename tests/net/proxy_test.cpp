#include "net/proxy/find_proxy.h"
#include "net/proxy/parse_proxy_list.h"
#include "net/proxy/proxy_script.h"
#include "net/proxy/win_http.h"
#include "platform/base/last_error.h"
#include "platform/process/helper_process.h"
#include "tests/net/http_peers.h"
#include "tests/net/net_fixture.h"
#include "tests/support/programs.h"

#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

using tls_peers::PeerProcess;

// The script helper runs as another user from beside the test program,
// whose folder that user may not enter: such a test runs in a copy.
bool RanBesideACopyOfTheHelper()
{
    return RanInACopyOfTheTestProgram({"proxy_script_host", "oem.dll"});
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wxString& name, const wxString& value) : name(name), had(wxGetEnv(name, &previous))
    {
        value.empty() ? wxUnsetEnv(name) : wxSetEnv(name, value);
    }
    ~ScopedEnvironment() { had ? wxSetEnv(name, previous) : wxUnsetEnv(name); }

private:
    wxString name;
    wxString previous;
    bool had;
};

class ProxyTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The cache is process-wide and outlives the previous test's machine.
        ClearProxyCache();
    }

    void SetProxyOptions(int mode, const wxString& list, const wxString& scriptAddress = wxString())
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(L"proxytype", long(mode)));
        ASSERT_TRUE(key.SetValue(L"proxy", list));
        ASSERT_TRUE(key.SetValue(L"proxypacurl", scriptAddress));
    }

    struct Answer {
        bool viaProxy;
        wxString host;
        std::uint16_t port;
        bool fromCache;
    };

    static Answer Find(const wxString& destination, bool tls)
    {
        Answer answer{false, L"unset", 1, true};
        answer.viaProxy = FindProxy(answer.host, destination, tls, answer.port, answer.fromCache);
        return answer;
    }

    size_t Count(const std::string& text) const
    {
        const std::string log = LogText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(ProxyTest, ManualListsChooseByDestination)
{
    const struct {
        const wchar_t* list;
        const wchar_t* destination;
        bool tls;
        bool viaProxy;
        const wchar_t* host;
        int port;
        const char* logged;
    } cases[] = {
        {L"p1:8080", L"hostA", true, true, L"p1", 8080, "Using proxy p1:8080 for https://hostA/"},
        {L"http=p1:80;https=p2:3128", L"hostA", true, true, L"p2", 3128, "Using proxy p2:3128 for https://hostA/"},
        {L"http=p1:80;https=p2:3128", L"hostA", false, true, L"p1", 80, "Using proxy p1:80 for http://hostA/"},
        {L"p1", L"hostA", true, true, L"p1", 80, "Using proxy p1:80 for https://hostA/"},
        {L"p1:", L"hostA", true, true, L"p1", 80, "Using proxy p1:80 for https://hostA/"},
        {L"HTTPS://p3:81", L"hostA", true, true, L"p3", 81, "Using proxy p3:81 for https://hostA/"},
        {L"https=p2:3128", L"hostA", false, false, L"", 0, "No proxy information found, using direct connection to http://hostA/"},
        {L"p1:bad;p2:99999;p3:3128", L"hostA", true, true, L"p3", 3128, "Using proxy p3:3128 for https://hostA/"},
        {L"p1:8080!hostA hostB", L"hostB", true, false, L"", 0,
         "Host hostB excluded from proxy list - using direct connection."},
        {L"p1:8080!hostA hostB", L"HOSTB", true, true, L"p1", 8080, "Using proxy p1:8080 for https://HOSTB/"},
        {L"", L"hostA", true, false, L"", 0, "No proxy information found, using direct connection to https://hostA/"},
    };
    for (const auto& entry : cases) {
        SetProxyOptions(ProxyModeManual, entry.list);
        ClearProxyCache();
        const size_t before = Count(entry.logged);
        const Answer first = Find(entry.destination, entry.tls);
        EXPECT_EQ(first.viaProxy, entry.viaProxy) << entry.list;
        EXPECT_EQ(first.host, entry.host) << entry.list;
        EXPECT_EQ(first.port, entry.port) << entry.list;
        EXPECT_FALSE(first.fromCache) << entry.list;
        EXPECT_EQ(Count(entry.logged), before + 1) << entry.list << "\n" << LogText();

        // Remembered: the same answer, from the cache, without a message.
        const Answer second = Find(entry.destination, entry.tls);
        EXPECT_EQ(second.viaProxy, entry.viaProxy) << entry.list;
        EXPECT_EQ(second.host, entry.host) << entry.list;
        EXPECT_EQ(second.port, entry.port) << entry.list;
        EXPECT_TRUE(second.fromCache) << entry.list;
        EXPECT_EQ(Count(entry.logged), before + 1) << entry.list;
    }
}

TEST_F(ProxyTest, ChangedOptionsClearTheCache)
{
    SetProxyOptions(ProxyModeManual, L"p1:8080");
    EXPECT_EQ(Find(L"hostA", true).host, L"p1");
    const size_t clears = Count("Clearing proxy cache");
    EXPECT_TRUE(Find(L"hostA", true).fromCache);
    SetProxyOptions(ProxyModeManual, L"p2:8080");
    const Answer changed = Find(L"hostA", true);
    EXPECT_FALSE(changed.fromCache);
    EXPECT_EQ(changed.host, L"p2");
    EXPECT_EQ(Count("Clearing proxy cache"), clears + 1);

    SetProxyOptions(ProxyModeNone, L"p2:8080");
    const Answer none = Find(L"hostA", true);
    EXPECT_FALSE(none.viaProxy);
    EXPECT_EQ(none.host, L"");
    EXPECT_EQ(none.port, 0);
    EXPECT_EQ(Count("No proxy information found"), 0u);
    EXPECT_TRUE(Find(L"hostA", true).fromCache);
}

TEST_F(ProxyTest, DefaultSettingsComeFromTheProxyEnvironment)
{
    SetProxyOptions(ProxyModeDefaultSettings, L"");
    {
        ScopedEnvironment plain(L"http_proxy", L"http://user:secret@plain-proxy:3128/");
        ScopedEnvironment plainUpper(L"HTTP_PROXY", L"");
        ScopedEnvironment secure(L"https_proxy", L"");
        ScopedEnvironment secureUpper(L"HTTPS_PROXY", L"secure-proxy:8443");
        ScopedEnvironment bypass(L"no_proxy", L"localhost, direct.example");
        ScopedEnvironment bypassUpper(L"NO_PROXY", L"");
        const Answer secureAnswer = Find(L"files.example", true);
        EXPECT_TRUE(secureAnswer.viaProxy);
        EXPECT_EQ(secureAnswer.host, L"secure-proxy");
        EXPECT_EQ(secureAnswer.port, 8443);
        const Answer plainAnswer = Find(L"files.example", false);
        EXPECT_EQ(plainAnswer.host, L"plain-proxy");
        EXPECT_EQ(plainAnswer.port, 3128);
        EXPECT_FALSE(Find(L"direct.example", true).viaProxy);
        EXPECT_EQ(Count("Retrieving proxy info for https://files.example/ from default computer settings."), 1u);
        EXPECT_EQ(Count("Found proxy secure-proxy:8443 for https://files.example/"), 1u);
        EXPECT_EQ(Count("Host direct.example excluded from proxy list"), 1u);
    }
    ScopedEnvironment plain(L"http_proxy", L"");
    ScopedEnvironment plainUpper(L"HTTP_PROXY", L"");
    ScopedEnvironment secure(L"https_proxy", L"");
    ScopedEnvironment secureUpper(L"HTTPS_PROXY", L"");
    EXPECT_FALSE(Find(L"other.example", true).viaProxy);
    EXPECT_EQ(Count("No proxy information found, using direct connection to https://other.example/"), 1u);
}

TEST_F(ProxyTest, DetectionWithoutAnAnswerGoesDirect)
{
    root.WriteFile("etc/resolv.conf", "nameserver 127.0.0.1\nsearch invalid\n");
    SetProxyOptions(ProxyModeAutoDetect, L"", L"http://ignored.invalid/proxy.pac");
    EXPECT_FALSE(Find(L"files.example", true).viaProxy);
    EXPECT_EQ(Count("Attempting proxy auto-detection for https://files.example/"), 1u);
    EXPECT_EQ(Count("Error: Unable to detect proxy: 12180"), 1u) << LogText();
    EXPECT_EQ(Count("No proxy information found, using direct connection to https://files.example/"), 1u);

    // A script mode without an address detects nothing.
    SetProxyOptions(ProxyModeScript, L"");
    EXPECT_FALSE(Find(L"files.example", true).viaProxy);
    EXPECT_EQ(Count("Using PAC script  to find proxy for https://files.example/."), 1u);
    EXPECT_EQ(Count("Unable to detect proxy"), 1u);
    EXPECT_EQ(Count("No proxy information found, using direct connection to https://files.example/"), 2u);
}

TEST_F(ProxyTest, DetectionLooksForWpadInTheSearchDomains)
{
    EXPECT_TRUE(GetWpadScriptUrls().empty());
    root.WriteFile("etc/resolv.conf", "domain first.example\n# a comment\nsearch corp.example. lab.example # end\n");
    const std::vector<std::wstring> urls = GetWpadScriptUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], L"http://wpad.corp.example/wpad.dat");
    EXPECT_EQ(urls[1], L"http://wpad.lab.example/wpad.dat");
}

const std::string pacScript = R"(
function FindProxyForURL(url, host) {
    if (isPlainHostName(host) || dnsDomainIs(host, ".local.example"))
        return "DIRECT";
    if (shExpMatch(url, "https://*.example/*"))
        return "PROXY secure-proxy:3128; DIRECT";
    return "PROXY plain-proxy:8080";
}
)";

TEST_F(ProxyTest, AScriptChoosesTheProxyForEachHost)
{
    if (RanBesideACopyOfTheHelper())
        return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                              std::to_string(pacScript.size()) + "\r\n\r\n" + pacScript;
    PeerProcess server(http_peers::ScriptServer({{{reply}}, {{reply}}, {{reply}}}), "PORT ");
    const wxString address = wxString::Format(L"http://127.0.0.1:%d/proxy.pac", server.Port());
    SetProxyOptions(ProxyModeScript, L"ignored:1", address);

    const Answer secure = Find(L"files.example", true);
    EXPECT_TRUE(secure.viaProxy);
    EXPECT_EQ(secure.host, L"secure-proxy");
    EXPECT_EQ(secure.port, 3128);
    const Answer plain = Find(L"www.example", false);
    EXPECT_EQ(plain.host, L"plain-proxy");
    EXPECT_EQ(plain.port, 8080);
    EXPECT_FALSE(Find(L"intranet", true).viaProxy);

    EXPECT_EQ(Count("Using PAC script " + address.ToStdString() + " to find proxy for https://files.example/."), 1u);
    EXPECT_EQ(Count("Found proxy secure-proxy:3128 for https://files.example/"), 1u);
    EXPECT_EQ(Count("No proxy information found, using direct connection to https://intranet/"), 1u);
    const std::string head = http_peers::WaitForRequest(server, 1).head;
    EXPECT_EQ(head.substr(0, 24), "GET /proxy.pac HTTP/1.1\r");
    EXPECT_NE(head.find("\r\nUser-Agent: "), std::string::npos) << head;
    EXPECT_NE(head.find("-windows/1.0.0.1"), std::string::npos) << head;

    // A script that cannot be fetched is a failed detection.
    SetProxyOptions(ProxyModeScript, L"", L"ftp://127.0.0.1/proxy.pac");
    EXPECT_FALSE(Find(L"files.example", true).viaProxy);
    EXPECT_EQ(Count("Error: Unable to detect proxy: 12006"), 1u) << LogText();
}

TEST_F(ProxyTest, ConcurrentLookupsAndClearsAgree)
{
    SetProxyOptions(ProxyModeManual, L"p1:8080");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([&wrong, index] {
            for (int round = 0; round < 50; ++round) {
                if (index == 0 && round % 10 == 0)
                    ClearProxyCache();
                wxString host;
                std::uint16_t port = 0;
                bool fromCache = false;
                if (!FindProxy(host, wxString::Format(L"host%d", round % 5), true, port, fromCache) || host != L"p1" ||
                    port != 8080)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

std::string RunFunction(const std::string& body, wxString& error, unsigned long timeLimit = ProxyScriptTimeLimit)
{
    wxString result;
    const std::string script = "function FindProxyForURL(url, host) {" + body + "}";
    if (!RunProxyScript(script, L"https://files.example/", L"files.example", result, error, timeLimit))
        return "<failed>";
    return result.ToStdString();
}

TEST(ProxyScript, OffersTheStandardHelpers)
{
    if (RanBesideACopyOfTheHelper())
        return;
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"isPlainHostName('www') + ',' + isPlainHostName('www.example')", "true,false"},
        {"dnsDomainIs('www.example.com', '.example.com') + ',' + dnsDomainIs('www', '.example.com')", "true,false"},
        {"localHostOrDomainIs('www', 'www.example.com') + ',' + localHostOrDomainIs('www.other.com', "
         "'www.example.com')",
         "true,false"},
        {"dnsResolve('localhost') + ',' + dnsResolve('no-such-host.invalid')", "127.0.0.1,null"},
        {"isResolvable('localhost') + ',' + isResolvable('no-such-host.invalid')", "true,false"},
        {"isInNet('localhost', '127.0.0.0', '255.0.0.0') + ',' + isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0') + ',' "
         "+ isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')",
         "true,true,false"},
        {"typeof myIpAddress()", "string"},
        {"dnsDomainLevels('www') + ',' + dnsDomainLevels('a.b.c')", "0,2"},
        {"shExpMatch('http://x.example/a.html', '*.example/*') + ',' + shExpMatch('abc', 'a?c') + ',' + "
         "shExpMatch('a.c', 'a?c') + ',' + shExpMatch('abc', 'a.c')",
         "true,true,true,false"},
        {"weekdayRange('SUN', 'SAT') + ',' + weekdayRange('MON', 'SUN', 'GMT') + ',' + weekdayRange('XYZ')",
         "true,true,false"},
        {"dateRange(1, 31) + ',' + dateRange('JAN', 'DEC') + ',' + dateRange(1995, 2999) + ',' + dateRange(1990)",
         "true,true,true,false"},
        {"timeRange(0, 23) + ',' + timeRange(0, 0, 0, 23, 59, 59, 'GMT')", "true,true"},
        // The script sees no I/O of any kind.
        {"[typeof require, typeof print, typeof alert, typeof XMLHttpRequest, typeof load, typeof readFile].join()",
         "undefined,undefined,undefined,undefined,undefined,undefined"},
        {"url + ' ' + host", "https://files.example/ files.example"},
    };
    for (const auto& entry : cases) {
        wxString error;
        EXPECT_EQ(RunFunction(std::string("return ") + entry.expression + ";", error), entry.value)
            << entry.expression << ": " << error;
    }
}

TEST(ProxyScript, FailuresAreReported)
{
    if (RanBesideACopyOfTheHelper())
        return;
    const struct {
        std::string script;
        const char* error;
    } cases[] = {
        {"function FindProxyForURL(url, host) { return 'DIRECT'", "SyntaxError"},
        {"var x = 1;", "no function FindProxyForURL"},
        {"function FindProxyForURL(url, host) { return 42; }", "returned no text"},
        {"function FindProxyForURL(url, host) { return undefinedHelper(); }", "ReferenceError"},
        {"function FindProxyForURL(url, host) { var a = []; for (;;) a.push('x'.repeat(1000000) + a.length); }",
         "alloc"},
    };
    for (const auto& entry : cases) {
        wxString result, error;
        EXPECT_FALSE(RunProxyScript(entry.script, L"http://a/", L"a", result, error)) << entry.script;
        EXPECT_NE(error.find(entry.error), wxString::npos) << entry.script << ": " << error;
    }
}

// Children of this process: the proxy script helpers that run (by no name:
// each runs an in-memory copy of the program, which the kernel names after
// its descriptor or its copy, by version).
int HelperChildren()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size())
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid())
            ++count;
    }
    return count;
}

TEST(ProxyScript, AScriptThatRunsTooLongIsKilled)
{
    if (RanBesideACopyOfTheHelper())
        return;
    wxString error;
    EXPECT_EQ(RunFunction("for (;;) {}", error, 200), "<failed>");
    EXPECT_NE(error.find(L"did not finish in time"), wxString::npos) << error;
    EXPECT_EQ(HelperChildren(), 0);
    // The next script runs as if the first had never been.
    EXPECT_EQ(RunFunction("return 'PROXY p:1';", error), "PROXY p:1") << error;
    EXPECT_EQ(HelperChildren(), 0);
}

// The lines of /proc/<pid>/status, by name.
std::map<std::string, std::string> ProcessStatus(int pid)
{
    std::map<std::string, std::string> fields;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        const size_t colon = line.find(':');
        const size_t value = line.find_first_not_of(" \t", colon + 1);
        if (colon != std::string::npos)
            fields[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
    }
    return fields;
}

// The helper child of this process (HelperChildren), 0 when none runs.
int HelperChild()
{
    // Processes come and go while /proc is listed.
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::map<std::string, std::string> status = ProcessStatus(std::stoi(name));
        if (status.count("PPid") && status.at("PPid") == std::to_string(getpid()))
            return std::stoi(name);
    }
    return 0;
}

TEST(ProxyScript, TheHelperRunsWithoutAnyPrivilege)
{
    if (RanBesideACopyOfTheHelper())
        return;
    if (geteuid() != 0)
        GTEST_SKIP() << "only root's helpers change their identity";
    wxString error;
    std::thread script([&] { RunFunction("for (;;) {}", error, 3000); });
    // Filtered once it has set its filter, before it reads the script.
    std::map<std::string, std::string> status;
    for (int waited = 0; waited < 4000 && status["Seccomp"] != "2"; ++waited) {
        const int child = HelperChild();
        status = child ? ProcessStatus(child) : std::map<std::string, std::string>();
        if (status["Seccomp"] != "2")
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    script.join();
    const struct passwd* own = getpwnam("vantor-proxy");
    const uid_t user = own ? own->pw_uid : 65534;
    const std::string id = std::to_string(user);
    EXPECT_EQ(status["Uid"], id + "\t" + id + "\t" + id + "\t" + id);
    EXPECT_EQ(status["Groups"], "");
    EXPECT_EQ(status["CapEff"], "0000000000000000");
    EXPECT_EQ(status["CapPrm"], "0000000000000000");
    EXPECT_EQ(status["CapBnd"], "0000000000000000");
    EXPECT_EQ(status["CapAmb"], "0000000000000000");
    EXPECT_EQ(status["NoNewPrivs"], "1");
    EXPECT_EQ(status["Seccomp"], "2");
    EXPECT_NE(error.find(L"did not finish in time"), wxString::npos) << error;
    // Still a working helper: names resolve, answers come back.
    EXPECT_EQ(RunFunction("return 'PROXY ' + dnsResolve('localhost') + ':1';", error), "PROXY 127.0.0.1:1") << error;
}

// Tries to attach to pid with ptrace from a process of user and group;
// true when it could.
bool AttachesAs(uid_t user, gid_t group, int pid)
{
    const pid_t tracer = fork();
    if (tracer == 0) {
        // A seized process is not stopped; the tracer's end detaches it.
        if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, group, group, group) != 0 ||
            syscall(SYS_setresuid, user, user, user) != 0)
            _exit(2);
        _exit(ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(tracer, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process of the helper's account (which "nobody" shares with many)
// may attach to it at no point: not between its identity change and its
// execve, not before it sets its filter, not while the script runs.
TEST(ProxyScript, NoProcessOfTheHelpersAccountMayAttachToIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root's helpers change their identity";
    const struct passwd* own = getpwnam("vantor-proxy");
    const uid_t user = own ? own->pw_uid : 65534;
    const gid_t group = own ? own->pw_gid : 65534;
    const std::string id = std::to_string(user);
    wxString error;
    std::thread script([&] { RunFunction("for (;;) {}", error, 3000); });
    int tries = 0;
    int attached = 0;
    std::map<std::string, std::string> status;
    for (int waited = 0; waited < 4000 && status["Seccomp"] != "2"; ++waited) {
        const int child = HelperChild();
        status = child ? ProcessStatus(child) : std::map<std::string, std::string>();
        if (status["Uid"].rfind(id + "\t", 0) == 0) {
            ++tries;
            attached += AttachesAs(user, group, child) ? 1 : 0;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    script.join();
    EXPECT_EQ(status["Seccomp"], "2");
    EXPECT_GT(tries, 0);
    EXPECT_EQ(attached, 0) << "of " << tries << " tries";
}

// The helper runs only under the trust rules of modules.
TEST_F(ProxyTest, AHelperOthersMayWriteIsNotStarted)
{
    const std::string folder = root.Posix("helpers");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    std::filesystem::copy_file(ProgramPath("proxy_script_host"), folder + "/proxy_script_host");
    for (const mode_t mode : {mode_t(0755), mode_t(0757)}) {
        ASSERT_EQ(chmod((folder + "/proxy_script_host").c_str(), mode), 0);
        std::string output;
        DWORD exitCode = 0;
        const HelperOutcome outcome = RunHelperProcess(L"C:\\helpers\\proxy_script_host", {}, "damaged", HelperLimits(),
                                                       nullptr, output, exitCode);
        if (mode == 0755) {
            EXPECT_EQ(outcome, HelperOutcome::Finished);
            EXPECT_EQ(output, "0the request is damaged");
        } else {
            EXPECT_EQ(outcome, HelperOutcome::Failed);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
    }
}

} // namespace
