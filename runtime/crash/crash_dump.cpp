/*
 * Turns an uncaught fault into a minidump, a log line, a message to the user and the end of the
 * process. InstallCrashHandler runs while the program is healthy and fills one static settings
 * object with paths and finished texts. The handler later only reads it, building its log line in
 * fixed buffers and working out the date by plain arithmetic, since allocation and time zone
 * lookups are not allowed there. One atomic flag admits a single thread to the dump; the steps
 * then run through RunGuarded, so that a fault inside one comes back to the handler.
 */
#include "runtime/crash/crash_dump.h"

#include "platform/crash/crash_primitives.h"
#include "platform/modules/module_path.h"
#include "platform/files/files.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/option_keys.h"

#include <wx/datetime.h>

#include <atomic>
#include <cstring>

namespace {

// A fixed-size text buffer that fills without allocating.
template <size_t Capacity>
struct SignalSafeText {
    // Length stays at most Capacity - 1, which leaves room for the terminating null.
    char bytes[Capacity];
    size_t length = 0;

    void Append(const char* text, size_t count)
    {
        // Text that does not fit is cut: with a capacity of 512 and 505 characters held, 6 more
        // are taken.
        const size_t room = Capacity - 1 - length;
        const size_t take = count < room ? count : room;
        std::memcpy(bytes + length, text, take);
        length += take;
        bytes[length] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void AppendNumber(long long value, int minimumDigits = 1)
    {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // value would not fit the signed type.
        unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        // Digits come out lowest first and are appended in reverse below; 7 with two minimum
        // digits becomes 07. The minimum must not exceed the 24 characters of the array, and a
        // minus sign is not counted in it.
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0 || count < minimumDigits);
        if (negative)
            Append("-", 1);
        while (count > 0)
            Append(&digits[--count], 1);
    }
};

// Filled once by InstallCrashHandler; static storage means the handler needs no heap to reach the
// texts.
struct CrashSettings {
    CrashPath dumpFile;
    CrashPath logFile;
    int dumpType = 0;
    long long localOffsetSeconds = 0;
    SignalSafeText<8192> message;
    SignalSafeText<512> logPrefix; // " <process>: Error: "
    SignalSafeText<4608> savedText;
    SignalSafeText<4608> createFailedText;
    SignalSafeText<4608> saveFailedText;
};

CrashSettings settings;
// Set by the first thread that crashes and not cleared again, so later ones do not start a second
// dump.
std::atomic<bool> crashLockTaken{false};

const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long DaysFromCivil(long long year, unsigned month, unsigned day)
{
    // The year is made to start in March, which puts the leap day last and keeps the month lengths
    // regular.
    year -= month <= 2;
    // Rounds down for negative years too: year -1 falls in era -1 as year 399 of it.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days since March 1: April 1 gives (153 * 1 + 2) / 5 = 31.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days; 719468 moves the zero point to the Unix epoch. That day
    // has era 4, yearOfEra 369 and dayOfYear 306, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year, the last day
    // of a leap year included.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counts months from March as 0: dayOfYear 306 gives index 10, which is January, and the year
    // is raised by one to undo the March start.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
}

// Writes one error line to the log, stamped as the log writer stamps.
void LogCrashLine(const char* text, bool withError, DWORD error)
{
    SignalSafeText<8192> line;
    // The file time counts 100-nanosecond units from 1601; dividing gives seconds, and 11644473600
    // is the distance to the Unix epoch.
    const long long seconds =
        static_cast<long long>(GetSystemFileTimeSignalSafe() / 10000000ULL) - 11644473600LL +
        settings.localOffsetSeconds;
    long long year;
    unsigned month, day;
    // Rounds down, so that a time before the epoch still gives a valid date: -1 second is day -1
    // with second of day 86399.
    CivilFromDays(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400, year, month, day);
    const long long secondOfDay = seconds - (seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400) * 86400;
    line.AppendNumber(day, 2);
    line.Append(monthNames[month - 1]);
    line.AppendNumber(year, 4);
    line.Append(" ");
    line.AppendNumber(secondOfDay / 3600, 2);
    line.Append(":");
    line.AppendNumber(secondOfDay / 60 % 60, 2);
    line.Append(":");
    line.AppendNumber(secondOfDay % 60, 2);
    line.Append(settings.logPrefix.bytes, settings.logPrefix.length);
    line.Append(text);
    // The two failure texts end in ", error ", and the number completes them.
    if (withError)
        line.AppendNumber(error);
    line.Append("\r\n");
    AppendToFileLocked(settings.logFile, line.bytes, line.length);
}

// Carries the exception through the untyped context pointer of RunGuarded.
struct DumpStep {
    EXCEPTION_POINTERS* exception;
};

void SuspendStep(void*)
{
    SuspendOtherThreads();
}

// Creates and writes the dump, tells the user, ends the process.
void DumpStepRun(void* context)
{
    auto* step = static_cast<DumpStep*>(context);
    DWORD error = 0;
    const int file = CreateCrashFile(settings.dumpFile, &error);
    bool saved = false;
    if (file < 0) {
        LogCrashLine(settings.createFailedText.bytes, true, error);
    } else {
        // The log line follows the outcome, so the log has an entry whether or not the dump could
        // be written.
        saved = MiniDumpWriteDump(file, settings.dumpType, step->exception, &error);
        if (saved)
            LogCrashLine(settings.savedText.bytes, false, 0);
        else
            LogCrashLine(settings.saveFailedText.bytes, true, error);
        CloseCrashFile(file);
    }
    // The message is built around the dump's path, so it is shown only when the dump was saved.
    if (saved)
        ShowServiceNotification(settings.message.bytes, "Unhandled Exception");
    // Runs after a failed dump too; control returns to HandleUnhandledException only if this step
    // itself faults.
    TerminateCurrentProcess(1);
}

long long LocalOffsetSeconds()
{
    const wxDateTime now = wxDateTime::Now();
    const wxDateTime::Tm local = now.GetTm(wxDateTime::Local);
    // Reads the local clock as if it were UTC and subtracts the true UTC seconds: two hours ahead
    // of UTC gives 7200. Both sides come from the same instant, and wxDateTime months start at 0.
    const long long localSeconds =
        DaysFromCivil(local.year, local.mon + 1, local.mday) * 86400 + local.hour * 3600 + local.min * 60 + local.sec;
    return localSeconds - static_cast<long long>(now.GetTicks());
}

template <size_t Capacity>
void SetText(SignalSafeText<Capacity>& target, const wxString& text)
{
    target.length = 0;
    const wxScopedCharBuffer bytes = text.utf8_str();
    target.Append(bytes.data(), bytes.length());
}

} // namespace

wxString FormatCrashDumpPath(const wxString& program)
{
    // InitBrandingInfo must have run before this; until then the version part reads
    // 65535_65535_65535_65535.
    return wxString::Format("%s\\%s%s-%s.dmp", GetDataFilePath(7), GetProductPrefixText(), program,
                            FormatProductVersion(L'_'));
}

void InstallCrashHandler(const wxString& dumpPath)
{
    settings.dumpFile = PrepareCrashPath(dumpPath.ToStdWstring());
    settings.logFile = PrepareCrashPath(GetDataFilePath(1).ToStdWstring());
    settings.dumpType = GetCrashDumpType();
    settings.localOffsetSeconds = LocalOffsetSeconds();
    const wchar_t* productName = LoadBrandingText(1001);
    const wchar_t* contact = LoadBrandingText(1002);
    // The two branding texts are null while no library is loaded, so empty strings take their
    // place as inserts.
    SetText(settings.message,
            FormatBrandingText(1186, {productName ? productName : L"", dumpPath, FormatBrandingText(1006),
                                      contact ? contact : L""}));
    wchar_t program[MAX_PATH];
    // A null module means the executable, so log lines name the running program.
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const wxString processName = length > 0 && length < MAX_PATH ? wxString(program, length).AfterLast(L'\\') : "";
    SetText(settings.logPrefix, L" " + processName + L": Error: ");
    SetText(settings.savedText, "Saved minidump file to " + dumpPath);
    SetText(settings.createFailedText, "Failed to create minidump file " + dumpPath + ", error ");
    SetText(settings.saveFailedText, "Failed to save minidump file to " + dumpPath + ", error ");
    // Comes last, so that the handler cannot run before its paths and texts are ready.
    SetUnhandledExceptionFilter(HandleUnhandledException);
}

long HandleUnhandledException(EXCEPTION_POINTERS* exception)
{
    // Under a debugger the fault is passed on, so that the debugger gets it.
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    if (crashLockTaken.exchange(true))
        return SecondChanceExceptionFilter(exception);
    // From here on a fault in another thread goes straight to the second filter and blocks there
    // while the dump is written.
    SetUnhandledExceptionFilter(SecondChanceExceptionFilter);
    // A failure while stopping the other threads goes on with the dump.
    RunGuarded(SuspendStep, nullptr);
    DumpStep step{exception};
    RunGuarded(DumpStepRun, &step);
    // Reached only when DumpStepRun faulted, because otherwise it ends the process.
    ShowServiceNotification("Unhandled exception handling an unhandled exception.\r\n"
                            "Waiting to pass exception to operating system.",
                            "Unhandled Exception");
    return EXCEPTION_CONTINUE_SEARCH;
}

long SecondChanceExceptionFilter(EXCEPTION_POINTERS*)
{
    // The first crashing thread holds the crash lock until the process ends.
    BlockThreadForever();
}
