// What became of a component in a restore: its restore status and the
// bits of its restore flags, as the per-set results store them.
#pragma once

#include "vss/api/vss_types.h"

#include <wx/string.h>

#include <cstdint>

// Matches a GUID's text without braces, the names of writer folders and
// replica sets (written apart so that no "??-" is read as a trigraph).
inline const wxString kGuidNamePattern = wxS("????????" "-????" "-????" "-????" "-????????????");

// A component's restore status (VSS_FILE_RESTORE_STATUS).
constexpr VSS_FILE_RESTORE_STATUS kRestoreStatusNone = 1;
constexpr VSS_FILE_RESTORE_STATUS kRestoreStatusAll = 2;
constexpr VSS_FILE_RESTORE_STATUS kRestoreStatusFailed = 3;

// A component's restore flags.
constexpr std::uint32_t kRestoreFlagNotFound = 0x01;      // selecting it: VSS_E_OBJECT_NOT_FOUND
constexpr std::uint32_t kRestoreFlagWriterFailed = 0x02;  // not fully restored, the writer failed
constexpr std::uint32_t kRestoreFlagReboot = 0x04;        // fully restored, a restart needed
constexpr std::uint32_t kRestoreFlagUnfitFiles = 0x08;    // no usable method, or files that do not fit it
// Like 0x02, for the writer {B2014C9E-8711-4C5C-A5A9-3CF384484757}.
constexpr std::uint32_t kRestoreFlagDirectoryWriterFailed = 0x10;
constexpr std::uint32_t kRestoreFlagServiceNotStopped = 0x20;
constexpr std::uint32_t kRestoreFlagFilesInUse = 0x40;
