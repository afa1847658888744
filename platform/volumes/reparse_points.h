// Reparse data of folders: junctions (mount points).
//
// On Windows a folder becomes a junction, and a junction is read, through
// FSCTL_SET_REPARSE_POINT and FSCTL_GET_REPARSE_POINT on a handle opened
// with FILE_FLAG_OPEN_REPARSE_POINT. Here a junction is a symbolic link
// whose text is the POSIX path of its target; since a handle of files.h
// always stands for what a link points to, the two calls below take the
// folder's path in place of a handle, and keep the control codes' buffers,
// tags and errors.
//
// Reparse data, little-endian:
//   0  u32  tag
//   4  u16  data length: the buffer's size - 8
//   6  u16  reserved, 0
//   8  u16  substitute name offset  \  in bytes, counted from the
//  10  u16  substitute name length   | path buffer; lengths without
//  12  u16  print name offset        | the null
//  14  u16  print name length       /
//  mount point: the path buffer at 16; symbolic link: u32 flags at 16
//  (0: absolute), the path buffer at 20. The path buffer holds UTF-16LE
//  texts; the substitute name is "\??\" followed by the target's full
//  Windows path, the print name that path.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;
constexpr DWORD MAXIMUM_REPARSE_DATA_BUFFER_SIZE = 16 * 1024;

constexpr DWORD ERROR_NOT_A_REPARSE_POINT = 4390;
constexpr DWORD ERROR_INVALID_REPARSE_DATA = 4392;

// FSCTL_SET_REPARSE_POINT: makes a folder a junction to the path of the
// substitute name. The folder must be empty or a junction already (whose
// target is then replaced at once). Only mount-point data can be set
// (ERROR_NOT_SUPPORTED otherwise); malformed data, or a substitute name that
// is no "\??\" path, fails with ERROR_INVALID_REPARSE_DATA, a folder with
// contents with ERROR_DIR_NOT_EMPTY, a file with ERROR_DIRECTORY.
BOOL SetReparsePointData(const wchar_t* folder, const void* data, DWORD size);

// FSCTL_GET_REPARSE_POINT: the reparse data of a symbolic link: a mount
// point when its target is a folder or missing, else a symbolic link; a
// relative link text is taken against the link's folder. *returned receives
// the size. Anything but a link fails with ERROR_NOT_A_REPARSE_POINT, a
// buffer too small with ERROR_INSUFFICIENT_BUFFER.
BOOL GetReparsePointData(const wchar_t* path, void* data, DWORD size, DWORD* returned);
