// A stand-in of systemd's manager for tests: owns org.freedesktop.systemd1
// on the bus it is given and serves the methods and properties that our
// clients use, over unit files in the folders it is given (the first is
// the administrator's, where links are made). Units are loaded at the
// start and at each Reload, as the real manager does; their active states
// live in memory (every unit starts inactive) and a test sets them through
// net.vantor.test.SystemdStandIn.SetActiveState.
//
// Every call that changes something is appended to the record file as one
// line, "<method> <arguments>", and "refused <method> <arguments>" when the
// caller is neither root nor in the group given with --allow-group.
//
// Usage: systemd_stand_in_program --address A --record FILE --units DIR
//        [--units DIR...] [--allow-group GID] [--stop-delay-ms N]
// It writes "ready" to its standard output once it owns the name, and
// ends on SIGTERM or when the bus goes.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kUnitPrefix[] = "/org/freedesktop/systemd1/unit";

// What ReadUnit found for one name. loadState is "loaded", "masked" or "not-found"; both path
// members stay empty unless it is "loaded".
struct Unit {
    std::string loadState;
    std::string fragmentPath;
    std::vector<std::string> dropInPaths;
};

// The state shared by the bus handlers, which run one at a time from the event loop.
struct StandIn {
    // In order of precedence. The front is where links and masks are made; main refuses to start
    // without a folder.
    std::vector<std::string> folders;
    std::string recordPath;
    std::optional<gid_t> allowedGroup;
    uint64_t stopDelayMicroseconds = 0;
    // A snapshot taken by Load. Starting, stopping and the unit properties go by it, while the
    // unit file methods read the folders, so a new mask stops StartUnit only after a Reload.
    std::map<std::string, Unit> loaded;
    // Kept apart from loaded, so states survive a Reload. A name without an entry counts as
    // inactive.
    std::map<std::string, std::string> active;
    sd_event* event = nullptr;
    // Raised for each job reply, which gives every job a path of its own.
    unsigned jobs = 0;
};

StandIn standIn;

// readlink gives -1 for a missing path or a plain file and writes no terminator, hence the length
// check: "/dev/null" has 9 characters.
bool IsMaskLink(const std::string& path)
{
    char target[64];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length == 9 && std::string(target, size_t(length)) == "/dev/null";
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A folder that cannot be opened gives an empty list. readdir promises no order; sorting keeps
// drop-ins and links in the same order on every run.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (dirent* entry = readdir(directory)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsUnitFileName(const std::string& name)
{
    for (const char* suffix : {".service", ".target", ".socket", ".timer"}) {
        const size_t length = strlen(suffix);
        // The name must be longer than the suffix: "a.service" passes with 9 characters against 8,
        // ".service" alone does not.
        if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0)
            return true;
    }
    return false;
}

// The unit's file as the folders hold it now: masked, a path, or nothing.
Unit ReadUnit(const std::string& name)
{
    Unit unit{"not-found", "", {}};
    // The first folder that has the name decides. A mask there hides files in later folders, but a
    // mask in a later folder does nothing against a file found earlier.
    for (const std::string& folder : standIn.folders) {
        const std::string path = folder + "/" + name;
        if (!Exists(path))
            continue;
        if (IsMaskLink(path))
            return Unit{"masked", "", {}};
        unit = Unit{"loaded", path, {}};
        break;
    }
    if (unit.loadState == "loaded") {
        // Drop-ins are gathered from all folders, not just the one that holds the unit file, in
        // folder order and sorted within each.
        for (const std::string& folder : standIn.folders) {
            for (const std::string& entry : Entries(folder + "/" + name + ".d")) {
                if (entry.size() > 5 && entry.compare(entry.size() - 5, 5, ".conf") == 0)
                    unit.dropInPaths.push_back(folder + "/" + name + ".d/" + entry);
            }
        }
    }
    return unit;
}

// Rebuilds the snapshot from the folders and leaves the active states alone. ReadUnit searches all
// folders by itself, so a name seen in several needs reading once.
void Load()
{
    standIn.loaded.clear();
    for (const std::string& folder : standIn.folders) {
        for (const std::string& entry : Entries(folder)) {
            if (IsUnitFileName(entry) && !standIn.loaded.count(entry))
                standIn.loaded[entry] = ReadUnit(entry);
        }
    }
}

// Looks the name up in the snapshot without adding an entry, and returns a copy that a later
// Reload cannot change.
Unit Loaded(const std::string& name)
{
    auto found = standIn.loaded.find(name);
    return found == standIn.loaded.end() ? Unit{"not-found", "", {}} : found->second;
}

std::string ActiveState(const std::string& name)
{
    auto found = standIn.active.find(name);
    return found == standIn.active.end() ? "inactive" : found->second;
}

void Record(const std::string& line)
{
    const int file = open(standIn.recordPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    // The newline goes out in the same write as the text, so a reader does not meet a line without
    // its end between two writes.
    const std::string whole = line + "\n";
    if (write(file, whole.data(), whole.size()) != ssize_t(whole.size()))
        perror("record");
    close(file);
}

// The caller's user and groups as the bus saw them when it connected, which
// a thread that changed its own credentials cannot fake.
bool CallerMayChange(sd_bus_message* message)
{
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Asks the bus daemon, not the caller, and waits for the answer, a dictionary from names to
    // variants.
    int result = sd_bus_call_method(sd_bus_message_get_bus(message), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetConnectionCredentials", &error, &reply, "s",
                                    sd_bus_message_get_sender(message));
    sd_bus_error_free(&error);
    bool allowed = false;
    if (result >= 0 && sd_bus_message_enter_container(reply, 'a', "{sv}") >= 0) {
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(reply, "s", &key);
            if (strcmp(key, "UnixUserID") == 0) {
                // Starts as a user other than root, so a value that cannot be read grants nothing.
                uint32_t user = 1;
                sd_bus_message_read(reply, "v", "u", &user);
                allowed = allowed || user == 0;
            } else if (strcmp(key, "UnixGroupIDs") == 0 && standIn.allowedGroup) {
                // An array inside a variant has to be entered by hand. read_array gives the size
                // in bytes, so 12 bytes are 3 group ids.
                sd_bus_message_enter_container(reply, 'v', "au");
                const void* groups = nullptr;
                size_t size = 0;
                sd_bus_message_read_array(reply, 'u', &groups, &size);
                const auto* ids = static_cast<const uint32_t*>(groups);
                for (size_t i = 0; i < size / sizeof(uint32_t); ++i)
                    allowed = allowed || ids[i] == *standIn.allowedGroup;
                sd_bus_message_exit_container(reply);
            } else {
                // A value must be consumed before its entry can be left; otherwise the loop could
                // not go on to the next key.
                sd_bus_message_skip(reply, "v");
            }
            sd_bus_message_exit_container(reply);
        }
    }
    sd_bus_message_unref(reply);
    return allowed;
}

// Records the call; false (with the error set) when the caller is refused.
bool Admit(sd_bus_message* message, const std::string& call, sd_bus_error* error)
{
    // The line is written before the handler does its work or replies, so a client that has its
    // answer finds the call in the record. A call that is admitted and then fails, say for a
    // masked unit, is recorded all the same.
    if (CallerMayChange(message)) {
        Record(call);
        return true;
    }
    Record("refused " + call);
    // With the error set, sd-bus sends it as the reply; the -EACCES that handlers then return
    // merely marks the failure.
    sd_bus_error_set(error, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED, "Interactive authentication required.");
    return false;
}

// sd_bus_error_setf returns a negative number for the error it sets, so a handler can return this
// result directly.
int NoSuchUnit(sd_bus_error* error, const std::string& name)
{
    return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not found.", name.c_str());
}

// Characters that an object path cannot hold are escaped: "a.service" becomes
// ".../unit/a_2eservice". UnitOfPath turns it back.
int ReplyPath(sd_bus_message* message, const std::string& name)
{
    char* path = nullptr;
    int result = sd_bus_path_encode(kUnitPrefix, name.c_str(), &path);
    if (result >= 0)
        result = sd_bus_reply_method_return(message, "o", path);
    free(path);
    return result;
}

// The first job is ".../job/1". No object is served at that path; the reply just has the form that
// clients expect.
int ReplyJob(sd_bus_message* message)
{
    const std::string job = std::string(kManagerPath) + "/job/" + std::to_string(++standIn.jobs);
    return sd_bus_reply_method_return(message, "o", job.c_str());
}

// Ends a delayed stop. The state is looked at again because a StartUnit or SetActiveState during
// the delay may have changed it, and that newer state must stand. The name was allocated by
// StopUnit and is freed here.
int StopFinished(sd_event_source* source, uint64_t, void* data)
{
    auto* name = static_cast<std::string*>(data);
    if (ActiveState(*name) == "deactivating")
        standIn.active[*name] = "inactive";
    delete name;
    sd_event_source_unref(source);
    return 0;
}

int StartUnit(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    const char* mode = nullptr;
    int result = sd_bus_message_read(message, "ss", &name, &mode);
    if (result < 0)
        return result;
    if (!Admit(message, std::string("StartUnit ") + name + " " + mode, error))
        return -EACCES;
    // Goes by the snapshot, so a unit file written since the last Load is not found until a
    // Reload. A masked unit gets an error of its own, which clients can tell from a missing one.
    const Unit unit = Loaded(name);
    if (unit.loadState == "masked")
        return sd_bus_error_setf(error, "org.freedesktop.systemd1.UnitMasked", "Unit %s is masked.", name);
    if (unit.loadState != "loaded")
        return NoSuchUnit(error, name);
    standIn.active[name] = "active";
    return ReplyJob(message);
}

int StopUnit(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    const char* mode = nullptr;
    int result = sd_bus_message_read(message, "ss", &name, &mode);
    if (result < 0)
        return result;
    if (!Admit(message, std::string("StopUnit ") + name + " " + mode, error))
        return -EACCES;
    // A unit whose file is gone can still be stopped while it is active; once inactive, it is
    // unknown.
    if (Loaded(name).loadState == "not-found" && ActiveState(name) == "inactive")
        return NoSuchUnit(error, name);
    // With a delay, any state but "inactive" passes through "deactivating", "failed" included. The
    // job reply goes out at once, so a client has to watch ActiveState to see the end of the stop.
    if (ActiveState(name) != "inactive" && standIn.stopDelayMicroseconds > 0) {
        standIn.active[name] = "deactivating";
        uint64_t now = 0;
        sd_event_now(standIn.event, CLOCK_MONOTONIC, &now);
        // The time is absolute, hence the clock reading before it. An accuracy of 0 means
        // sd-event's default of 250 ms, so the unit may stay "deactivating" somewhat longer than
        // asked.
        sd_event_add_time(standIn.event, nullptr, CLOCK_MONOTONIC, now + standIn.stopDelayMicroseconds, 0,
                          StopFinished, new std::string(name));
    } else {
        standIn.active[name] = "inactive";
    }
    return ReplyJob(message);
}

// Gives a path for any name, known or not; the unit's LoadState then reads "not-found". GetUnit
// refuses such a name unless it has a state other than inactive.
int LoadUnit(sd_bus_message* message, void*, sd_bus_error*)
{
    const char* name = nullptr;
    const int result = sd_bus_message_read(message, "s", &name);
    return result < 0 ? result : ReplyPath(message, name);
}

int GetUnit(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    const int result = sd_bus_message_read(message, "s", &name);
    if (result < 0)
        return result;
    if (Loaded(name).loadState == "not-found" && ActiveState(name) == "inactive")
        return NoSuchUnit(error, name);
    return ReplyPath(message, name);
}

// Collects the targets from the [Install] section; a file that cannot be read gives none. Several
// lines add up, and "WantedBy=a.target b.target" gives two targets.
std::vector<std::string> WantedBy(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> targets;
    std::string line;
    bool install = false;
    while (std::getline(file, line)) {
        // Each section header switches the flag, so a WantedBy line in another section is passed
        // over. The match is exact: a key with a space before its "=" is not seen.
        if (!line.empty() && line[0] == '[')
            install = line == "[Install]";
        else if (install && line.rfind("WantedBy=", 0) == 0) {
            std::istringstream words(line.substr(9));
            std::string target;
            while (words >> target)
                targets.push_back(target);
        }
    }
    return targets;
}

// Looks in the .wants folders of the administrator's folder for links with the unit's name,
// whatever target they belong to. A link left behind by a deleted unit file counts too.
std::vector<std::string> EnablingLinks(const std::string& name)
{
    std::vector<std::string> links;
    const std::string& admin = standIn.folders.front();
    for (const std::string& entry : Entries(admin)) {
        const std::string link = admin + "/" + entry + "/" + name;
        if (entry.size() > 6 && entry.compare(entry.size() - 6, 6, ".wants") == 0 && Exists(link))
            links.push_back(link);
    }
    return links;
}

int GetUnitFileState(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    int result = sd_bus_message_read(message, "s", &name);
    if (result < 0)
        return result;
    // Read from the folders, not the snapshot, so enabling or masking shows here without a Reload.
    const Unit unit = ReadUnit(name);
    if (unit.loadState == "not-found")
        return sd_bus_error_set(error, SD_BUS_ERROR_FILE_NOT_FOUND, "No such file or directory");
    std::string state = "masked";
    // A link makes the unit "enabled". Without one it is "disabled" if it names a target to be
    // enabled for, and "static" if it names none.
    if (unit.loadState == "loaded")
        state = !EnablingLinks(name).empty() ? "enabled" : WantedBy(unit.fragmentPath).empty() ? "static" : "disabled";
    return sd_bus_reply_method_return(message, "s", state.c_str());
}

int Reload(sd_bus_message* message, void*, sd_bus_error* error)
{
    if (!Admit(message, "Reload", error))
        return -EACCES;
    Load();
    return sd_bus_reply_method_return(message, "");
}

// One entry of a change list: "symlink" with the link and its target, or "unlink" with the path
// and an empty source.
struct Change {
    std::string type, path, source;
};

// Reads the file list and the flags of a *UnitFiles call.
int ReadFileList(sd_bus_message* message, const char* flags, std::vector<std::string>& names)
{
    char** list = nullptr;
    int result = sd_bus_message_read_strv(message, &list);
    // sd-bus allocates the list and each string in it, and both are freed here. The list stays
    // null when reading failed, and the loop then does nothing.
    for (char** each = list; each && *each; ++each) {
        names.emplace_back(*each);
        free(*each);
    }
    free(list);
    // The flags are read to check the message's form, and their values are dropped: the handlers
    // act the same whatever a client passes. D-Bus booleans are read into ints.
    int first = 0;
    int second = 0;
    if (result >= 0)
        result = strlen(flags) == 2 ? sd_bus_message_read(message, flags, &first, &second)
                                    : sd_bus_message_read(message, flags, &first);
    return result;
}

// Puts a space before each name, so it can follow the method's name directly: "EnableUnitFiles"
// and two units give "EnableUnitFiles a.service b.service".
std::string Joined(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += " " + name;
    return joined;
}

// Builds the reply by hand because the number of changes varies. Once a step fails the later ones
// are skipped, and the failure is returned for sd-bus to report.
int ReplyChanges(sd_bus_message* message, const std::vector<Change>& changes, bool withInstallInfo)
{
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(message, &reply);
    // EnableUnitFiles replies with a boolean ahead of the list ("ba(sss)"). It is true here even
    // for a unit without install targets.
    if (result >= 0 && withInstallInfo)
        result = sd_bus_message_append(reply, "b", 1);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "(sss)");
    for (const Change& change : changes) {
        if (result >= 0)
            result = sd_bus_message_append(reply, "(sss)", change.type.c_str(), change.path.c_str(),
                                           change.source.c_str());
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int EnableUnitFiles(sd_bus_message* message, void*, sd_bus_error* error)
{
    std::vector<std::string> names;
    int result = ReadFileList(message, "bb", names);
    if (result < 0)
        return result;
    if (!Admit(message, "EnableUnitFiles" + Joined(names), error))
        return -EACCES;
    std::vector<Change> changes;
    // Names are handled in order and nothing is rolled back: if the second name is masked, the
    // links of the first stay.
    for (const std::string& name : names) {
        const Unit unit = ReadUnit(name);
        if (unit.loadState == "masked")
            return sd_bus_error_setf(error, "org.freedesktop.systemd1.UnitMasked", "Unit %s is masked.", name.c_str());
        if (unit.loadState != "loaded")
            return sd_bus_error_set(error, SD_BUS_ERROR_FILE_NOT_FOUND, "No such file or directory");
        for (const std::string& target : WantedBy(unit.fragmentPath)) {
            const std::string wants = standIn.folders.front() + "/" + target + ".wants";
            const std::string link = wants + "/" + name;
            // The folder often exists already, so the result is not looked at; if it could not be
            // made, symlink below reports the failure.
            mkdir(wants.c_str(), 0755);
            // symlink does not replace an existing link, so the old one goes first. Enabling twice
            // therefore works and reports the link both times.
            unlink(link.c_str());
            if (symlink(unit.fragmentPath.c_str(), link.c_str()) != 0)
                return sd_bus_error_set_errno(error, errno);
            changes.push_back({"symlink", link, unit.fragmentPath});
        }
    }
    return ReplyChanges(message, changes, true);
}

// Removes each enabling link, including those for targets the unit file no longer names. A unit
// without links, or an unknown name, gives an empty list and no error.
int DisableUnitFiles(sd_bus_message* message, void*, sd_bus_error* error)
{
    std::vector<std::string> names;
    int result = ReadFileList(message, "b", names);
    if (result < 0)
        return result;
    if (!Admit(message, "DisableUnitFiles" + Joined(names), error))
        return -EACCES;
    std::vector<Change> changes;
    for (const std::string& name : names) {
        for (const std::string& link : EnablingLinks(name)) {
            if (unlink(link.c_str()) == 0)
                changes.push_back({"unlink", link, ""});
        }
    }
    return ReplyChanges(message, changes, false);
}

int MaskUnitFiles(sd_bus_message* message, void*, sd_bus_error* error)
{
    std::vector<std::string> names;
    int result = ReadFileList(message, "bb", names);
    if (result < 0)
        return result;
    if (!Admit(message, "MaskUnitFiles" + Joined(names), error))
        return -EACCES;
    std::vector<Change> changes;
    for (const std::string& name : names) {
        const std::string path = standIn.folders.front() + "/" + name;
        // Must come before the check for an existing file, which a mask link would meet as well.
        // Masking twice succeeds, the second time with no change to report.
        if (IsMaskLink(path))
            continue;
        // The administrator's own unit file is never replaced without force.
        if (Exists(path))
            return sd_bus_error_set_errno(error, EEXIST);
        if (symlink("/dev/null", path.c_str()) != 0)
            return sd_bus_error_set_errno(error, errno);
        changes.push_back({"symlink", path, "/dev/null"});
    }
    return ReplyChanges(message, changes, false);
}

int UnmaskUnitFiles(sd_bus_message* message, void*, sd_bus_error* error)
{
    std::vector<std::string> names;
    int result = ReadFileList(message, "b", names);
    if (result < 0)
        return result;
    if (!Admit(message, "UnmaskUnitFiles" + Joined(names), error))
        return -EACCES;
    std::vector<Change> changes;
    for (const std::string& name : names) {
        const std::string path = standIn.folders.front() + "/" + name;
        // Nothing but a mask link is removed; a real unit file of that name stays, and the call
        // still succeeds.
        if (IsMaskLink(path) && unlink(path.c_str()) == 0)
            changes.push_back({"unlink", path, ""});
    }
    return ReplyChanges(message, changes, false);
}

// Sets the state as given, without checking the unit or the word, and leaves no line in the
// record, so a test's own preparations do not show among the calls.
int SetActiveState(sd_bus_message* message, void*, sd_bus_error*)
{
    const char* name = nullptr;
    const char* state = nullptr;
    const int result = sd_bus_message_read(message, "ss", &name, &state);
    if (result < 0)
        return result;
    standIn.active[name] = state;
    return sd_bus_reply_method_return(message, "");
}

// The reverse of ReplyPath's encoding. A path outside the unit prefix gives an empty string.
std::string UnitOfPath(const char* path)
{
    char* name = nullptr;
    std::string unit;
    if (sd_bus_path_decode(path, kUnitPrefix, &name) > 0 && name)
        unit = name;
    free(name);
    return unit;
}

int FindUnit(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*)
{
    *found = nullptr;
    // 0 tells sd-bus that there is no such object. Any name that decodes counts as an object, even
    // without a unit file, so that clients can read "not-found" from it.
    return UnitOfPath(path).empty() ? 0 : 1;
}

// Serves all the properties in kUnitVtable, told apart by name. File facts come from the snapshot,
// the active state from the live map.
int UnitProperty(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply, void*,
                 sd_bus_error*)
{
    const std::string name = UnitOfPath(path);
    const Unit unit = Loaded(name);
    if (strcmp(property, "DropInPaths") == 0) {
        std::vector<const char*> paths;
        for (const std::string& each : unit.dropInPaths)
            paths.push_back(each.c_str());
        // sd-bus finds the end of the list by this null. The pointers lead into the local unit,
        // which lives until the strings are in the message.
        paths.push_back(nullptr);
        return sd_bus_message_append_strv(reply, const_cast<char**>(paths.data()));
    }
    // Id is the property left over after the comparisons below, and its value is the name itself.
    std::string value = name;
    if (strcmp(property, "LoadState") == 0)
        value = unit.loadState;
    else if (strcmp(property, "ActiveState") == 0)
        value = ActiveState(name);
    else if (strcmp(property, "FragmentPath") == 0)
        value = unit.fragmentPath;
    return sd_bus_message_append(reply, "s", value.c_str());
}

// The unprivileged flag keeps sd-bus from turning callers away by itself, so that Admit decides
// and a refusal reaches the record. The signatures must match what the handlers read and append.
const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("StartUnit", "ss", "o", StartUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopUnit", "ss", "o", StopUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("LoadUnit", "s", "o", LoadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetUnit", "s", "o", GetUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetUnitFileState", "s", "s", GetUnitFileState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Reload", "", "", Reload, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", EnableUnitFiles, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", DisableUnitFiles, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("MaskUnitFiles", "asbb", "a(sss)", MaskUnitFiles, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnmaskUnitFiles", "asb", "a(sss)", UnmaskUnitFiles, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Without the unprivileged flag, sd-bus checks the caller's privilege before the handler runs.
const sd_bus_vtable kTestVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetActiveState", "ss", "", SetActiveState, 0),
    SD_BUS_VTABLE_END};

// Registered as a fallback below the unit prefix, so one table serves all units, and FindUnit
// decides which paths exist.
const sd_bus_vtable kUnitVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", UnitProperty, 0, 0),
    SD_BUS_PROPERTY("LoadState", "s", UnitProperty, 0, 0),
    SD_BUS_PROPERTY("ActiveState", "s", UnitProperty, 0, 0),
    SD_BUS_PROPERTY("FragmentPath", "s", UnitProperty, 0, 0),
    SD_BUS_PROPERTY("DropInPaths", "as", UnitProperty, 0, 0),
    SD_BUS_VTABLE_END};

// sd-bus and sd-event report failures as negative errno values, which strerror needs as positive
// ones. The returned 1 is the exit status for main.
int Fatal(const char* what, int result)
{
    fprintf(stderr, "systemd stand-in: %s: %s\n", what, strerror(-result));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string address;
    // Options come in pairs of name and value. An unknown option is skipped with its value, and a
    // last word without a value is ignored. The order of --units is kept, as it sets the
    // precedence.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--address")
            address = argv[i + 1];
        else if (option == "--record")
            standIn.recordPath = argv[i + 1];
        else if (option == "--units")
            standIn.folders.emplace_back(argv[i + 1]);
        else if (option == "--allow-group")
            standIn.allowedGroup = gid_t(std::stoul(argv[i + 1]));
        else if (option == "--stop-delay-ms")
            standIn.stopDelayMicroseconds = std::stoull(argv[i + 1]) * 1000;
    }
    if (address.empty() || standIn.recordPath.empty() || standIn.folders.empty()) {
        fprintf(stderr, "usage: %s --address A --record FILE --units DIR...\n", argv[0]);
        return 2;
    }
    // The units are in place before the program can be reached on the bus.
    Load();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    // sd-event takes signals from a descriptor, which requires them to be blocked. A SIGTERM that
    // comes before the loop runs stays pending and ends it then.
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0)
        result = sd_bus_set_address(bus, address.c_str());
    if (result >= 0)
        result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0)
        result = sd_bus_start(bus);
    if (result < 0)
        return Fatal("bus", result);
    // The objects are registered before the name is requested, so a client that sees the name
    // finds them served.
    result = sd_bus_add_object_vtable(bus, nullptr, kManagerPath, "org.freedesktop.systemd1.Manager",
                                      kManagerVtable, nullptr);
    if (result >= 0)
        result = sd_bus_add_object_vtable(bus, nullptr, kManagerPath, "net.vantor.test.SystemdStandIn", kTestVtable,
                                          nullptr);
    if (result >= 0)
        result = sd_bus_add_fallback_vtable(bus, nullptr, kUnitPrefix, "org.freedesktop.systemd1.Unit", kUnitVtable,
                                            FindUnit, nullptr);
    // Without flags the request fails if another connection owns the name, instead of waiting in a
    // queue for it.
    if (result >= 0)
        result = sd_bus_request_name(bus, "org.freedesktop.systemd1", 0);
    if (result < 0)
        return Fatal("serve", result);

    result = sd_event_default(&standIn.event);
    // Without a handler, sd-event ends the loop when the signal comes, here with exit code 0.
    if (result >= 0)
        result = sd_event_add_signal(standIn.event, nullptr, SIGTERM, nullptr, nullptr);
    // From here the loop reads the bus and runs the handlers. Calls that came since the name was
    // taken wait until then, so StopUnit finds the event loop set.
    if (result >= 0)
        result = sd_bus_attach_event(bus, standIn.event, 0);
    if (result < 0)
        return Fatal("event loop", result);
    printf("ready\n");
    // Standard output is a pipe when a test starts this program, and a pipe is buffered in full;
    // without the flush the test would wait for the line in vain.
    fflush(stdout);
    // The loop ends on SIGTERM and, as sd-bus exits the default event loop
    // when its bus closes, when the private bus goes.
    sd_bus_set_exit_on_disconnect(bus, 1);
    result = sd_event_loop(standIn.event);
    // Replies still queued are sent before the connection closes.
    sd_bus_flush_close_unref(bus);
    sd_event_unref(standIn.event);
    return result < 0 ? Fatal("loop", result) : 0;
}
