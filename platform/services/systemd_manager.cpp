/*
 * Talks to systemd's manager over the system bus with sd-bus. The connection is opened by the
 * first method that needs it and then reused. Each request is a blocking method call whose error
 * and reply are held by a CallResult, and Fail turns a failure into a Windows error code. Starting
 * and stopping share QueueJob, the four link changes share ChangeUnitFile, and two free functions
 * translate systemd's state words into service constants.
 */
#include "platform/services/systemd_manager.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"

#include <cstring>
#include <systemd/sd-bus.h>

namespace {

constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";

bool IsUnitCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L':' ||
           c == L'_' || c == L'.' || c == L'-' || c == L'@';
}

// Sets the last error for a failed call and returns false.
bool Fail(int result, const sd_bus_error& error)
{
    // Steps that take no error object, such as building a request or reading a reply, leave it
    // unset; the negative errno is then the sole cause known.
    if (!sd_bus_error_is_set(&error)) {
        SetLastError(ErrorFromErrno(-result));
        return false;
    }
    if (sd_bus_error_has_names(&error, "org.freedesktop.systemd1.NoSuchUnit", SD_BUS_ERROR_FILE_NOT_FOUND,
                               "org.freedesktop.systemd1.LoadFailed"))
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    else if (sd_bus_error_has_names(&error, SD_BUS_ERROR_ACCESS_DENIED, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED))
        SetLastError(ERROR_ACCESS_DENIED);
    else if (sd_bus_error_has_name(&error, "org.freedesktop.systemd1.UnitMasked"))
        SetLastError(ERROR_SERVICE_DISABLED);
    else
        SetLastError(ERROR_SERVICE_SPECIFIC_ERROR);
    return false;
}

// Frees what a call leaves, whichever way it returns.
struct CallResult {
    // Both members start empty, and sd-bus accepts empty ones when freeing, so a method may return
    // before it has made its call.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~CallResult()
    {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
};

} // namespace

struct SystemdManager::Connection {
    sd_bus* bus = nullptr;
    // sd-bus accepts a null bus here, which is what a failed open leaves behind.
    ~Connection() { sd_bus_flush_close_unref(bus); }
};

SystemdManager::SystemdManager() = default;

SystemdManager::~SystemdManager()
{
    delete connection;
}

// Leaves unit untouched on failure. "Spooler" gives "Spooler.service"; "backup.timer" already has
// a dot and stays as it is.
bool SystemdManager::UnitName(const std::wstring& serviceName, std::string& unit)
{
    if (serviceName.empty() || serviceName[0] == L'-' || serviceName.size() > 255) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    for (wchar_t c : serviceName) {
        if (!IsUnitCharacter(c)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    unit = ToUtf8(serviceName);
    if (serviceName.find(L'.') == std::wstring::npos)
        unit += ".service";
    return true;
}

bool SystemdManager::Connect()
{
    if (connection)
        return true;
    auto* opened = new Connection;
    const int result = sd_bus_open_system(&opened->bus);
    if (result < 0) {
        delete opened;
        SetLastError(ErrorFromErrno(-result));
        return false;
    }
    // Without interactive authorization the manager refuses at once instead of waiting for someone
    // to enter a password; Fail reports that as ERROR_ACCESS_DENIED.
    sd_bus_set_allow_interactive_authorization(opened->bus, 0);
    // Stored only after the open succeeded, so a failed attempt is tried afresh by the next call.
    connection = opened;
    return true;
}

// Success means that systemd has queued the job, not that the unit has changed state; the job's
// path in the reply is not read. Mode "replace" lets the new job displace a conflicting one still
// in the queue, such as a start followed by a stop.
bool SystemdManager::QueueJob(const char* method, const std::string& unit)
{
    CallResult call;
    if (!Connect())
        return false;
    const int result = sd_bus_call_method(connection->bus, kDestination, kManagerPath, kManagerInterface, method,
                                          &call.error, &call.reply, "ss", unit.c_str(), "replace");
    return result >= 0 || Fail(result, call.error);
}

bool SystemdManager::StartUnit(const std::string& unit)
{
    return QueueJob("StartUnit", unit);
}

bool SystemdManager::StopUnit(const std::string& unit)
{
    return QueueJob("StopUnit", unit);
}

// Works in two steps: LoadUnit yields the unit's object path, then the properties are read from
// that object. LoadUnit also succeeds for a unit without a file, so callers must look at loadState
// to tell whether it exists. On failure status may be partly filled.
bool SystemdManager::GetUnitStatus(const std::string& unit, UnitStatus& status)
{
    CallResult call;
    if (!Connect())
        return false;
    int result = sd_bus_call_method(connection->bus, kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                                    &call.error, &call.reply, "s", unit.c_str());
    const char* path = nullptr;
    if (result >= 0)
        result = sd_bus_message_read(call.reply, "o", &path);
    if (result < 0)
        return Fail(result, call.error);
    // The text read belongs to the reply message, so it is copied.
    const std::string unitPath = path;
    // The two arrays run in parallel: texts[i] receives the property called names[i].
    std::string* texts[] = {&status.loadState, &status.activeState, &status.fragmentPath};
    const char* names[] = {"LoadState", "ActiveState", "FragmentPath"};
    for (size_t i = 0; i < 3; ++i) {
        char* value = nullptr;
        result = sd_bus_get_property_string(connection->bus, kDestination, unitPath.c_str(), kUnitInterface, names[i],
                                            &call.error, &value);
        if (result < 0)
            return Fail(result, call.error);
        *texts[i] = value;
        // sd-bus hands over a malloc'd string that the caller must free.
        free(value);
    }
    char** dropIns = nullptr;
    result = sd_bus_get_property_strv(connection->bus, kDestination, unitPath.c_str(), kUnitInterface, "DropInPaths",
                                      &call.error, &dropIns);
    if (result < 0)
        return Fail(result, call.error);
    // Cleared first, so a status used again does not keep the drop-ins of an earlier unit.
    status.dropInPaths.clear();
    // The list ends with a null pointer and may itself be null when there are no drop-ins. The
    // strings and the array are separate allocations, each freed once.
    for (char** each = dropIns; each && *each; ++each) {
        status.dropInPaths.emplace_back(*each);
        free(*each);
    }
    free(dropIns);
    return true;
}

// Asks how the unit's file is installed ("enabled", "masked" and so on), which is independent of
// whether the unit runs. StartTypeOfUnitFile understands the result.
bool SystemdManager::GetUnitFileState(const std::string& unit, std::string& state)
{
    CallResult call;
    if (!Connect())
        return false;
    int result = sd_bus_call_method(connection->bus, kDestination, kManagerPath, kManagerInterface,
                                    "GetUnitFileState", &call.error, &call.reply, "s", unit.c_str());
    const char* text = nullptr;
    if (result >= 0)
        result = sd_bus_message_read(call.reply, "s", &text);
    if (result < 0)
        return Fail(result, call.error);
    state = text;
    return true;
}

bool SystemdManager::Reload()
{
    CallResult call;
    if (!Connect())
        return false;
    const int result = sd_bus_call_method(connection->bus, kDestination, kManagerPath, kManagerInterface, "Reload",
                                          &call.error, &call.reply, "");
    return result >= 0 || Fail(result, call.error);
}

// The methods take an array of unit names, here of length 1, followed by flags: runtime and force
// for enabling and masking, runtime alone for disabling and unmasking. A wrong flag count would
// not match the method's signature. The manager is not reloaded here; that takes a separate call
// to Reload.
bool SystemdManager::ChangeUnitFile(const char* method, const std::string& unit, bool withForce)
{
    CallResult call;
    if (!Connect())
        return false;
    sd_bus_message* request = nullptr;
    int result = sd_bus_message_new_method_call(connection->bus, &request, kDestination, kManagerPath,
                                                kManagerInterface, method);
    if (result >= 0)
        result = sd_bus_message_append(request, "as", 1, unit.c_str());
    // Persistent links, not runtime ones; force is never used, so a unit
    // file of the administrator's is never replaced by a link.
    if (result >= 0)
        result = withForce ? sd_bus_message_append(request, "bb", 0, 0) : sd_bus_message_append(request, "b", 0);
    if (result >= 0)
        result = sd_bus_call(connection->bus, request, 0, &call.error, &call.reply);
    // CallResult does not own the request, so it is released here; it is still null if creating it
    // failed, which sd-bus accepts.
    sd_bus_message_unref(request);
    return result >= 0 || Fail(result, call.error);
}

bool SystemdManager::EnableUnitFile(const std::string& unit)
{
    // True selects the signature with two flags; force itself is still sent as 0.
    return ChangeUnitFile("EnableUnitFiles", unit, true);
}

bool SystemdManager::DisableUnitFile(const std::string& unit)
{
    return ChangeUnitFile("DisableUnitFiles", unit, false);
}

bool SystemdManager::MaskUnitFile(const std::string& unit)
{
    return ChangeUnitFile("MaskUnitFiles", unit, true);
}

bool SystemdManager::UnmaskUnitFile(const std::string& unit)
{
    return ChangeUnitFile("UnmaskUnitFiles", unit, false);
}

// "inactive", "failed" and words not listed here count as stopped, so a unit that crashed can be
// started again.
DWORD ServiceStateOfUnit(const std::string& activeState)
{
    if (activeState == "active" || activeState == "reloading" || activeState == "refreshing")
        return SERVICE_RUNNING;
    if (activeState == "activating")
        return SERVICE_START_PENDING;
    if (activeState == "deactivating")
        return SERVICE_STOP_PENDING;
    return SERVICE_STOPPED;
}

// Whatever is neither enabled nor masked, such as "disabled" or "static", can still be started by
// hand and so is a demand start; systemd's "disabled" is not SERVICE_DISABLED.
DWORD StartTypeOfUnitFile(const std::string& fileState)
{
    if (fileState == "enabled" || fileState == "enabled-runtime")
        return SERVICE_AUTO_START;
    if (fileState == "masked" || fileState == "masked-runtime")
        return SERVICE_DISABLED;
    return SERVICE_DEMAND_START;
}
