// The values of the shadow-copy interface: result codes, enumerations and
// the records that its calls fill, with the numbers the system logs and
// stores. Only what the session code and its documents use is here.
#pragma once

#include "platform/com/com.h"
#include "platform/system/guid.h"

#include <cstdint>
#include <string>


constexpr HRESULT VSS_S_ASYNC_PENDING = 0x00042309;
constexpr HRESULT VSS_S_ASYNC_FINISHED = 0x0004230A;
constexpr HRESULT VSS_S_ASYNC_CANCELLED = 0x0004230B;

constexpr HRESULT VSS_E_BAD_STATE = static_cast<HRESULT>(0x80042301);
constexpr HRESULT VSS_E_PROVIDER_VETO = static_cast<HRESULT>(0x80042306);
constexpr HRESULT VSS_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x80042308);
constexpr HRESULT VSS_E_VOLUME_NOT_SUPPORTED = static_cast<HRESULT>(0x8004230C);
constexpr HRESULT VSS_E_OBJECT_ALREADY_EXISTS = static_cast<HRESULT>(0x8004230D);
constexpr HRESULT VSS_E_UNEXPECTED_PROVIDER_ERROR = static_cast<HRESULT>(0x8004230F);
constexpr HRESULT VSS_E_INVALID_XML_DOCUMENT = static_cast<HRESULT>(0x80042311);
constexpr HRESULT VSS_E_SNAPSHOT_SET_IN_PROGRESS = static_cast<HRESULT>(0x80042316);
constexpr HRESULT VSS_E_WRITER_INFRASTRUCTURE = static_cast<HRESULT>(0x80042318);
constexpr HRESULT VSS_E_INSUFFICIENT_STORAGE = static_cast<HRESULT>(0x8004231F);

using VSS_ID = GUID;

// GUID_NULL as the provider: the stand-in picks the provider per volume.
inline constexpr VSS_ID GUID_NULL{};

enum VSS_WRITER_STATE : std::int32_t {
    VSS_WS_UNKNOWN = 0,
    VSS_WS_STABLE = 1,
};

enum VSS_COMPONENT_TYPE : std::int32_t {
    VSS_CT_UNDEFINED = 0,
    VSS_CT_DATABASE = 1,
    VSS_CT_FILEGROUP = 2,
};

enum VSS_BACKUP_TYPE : std::int32_t {
    VSS_BT_UNDEFINED = 0,
    VSS_BT_FULL = 1,
};

enum VSS_SNAPSHOT_CONTEXT : std::int32_t {
    VSS_CTX_BACKUP = 0,
};

using VSS_USAGE_TYPE = std::int32_t;
using VSS_SOURCE_TYPE = std::int32_t;
using VSS_RESTOREMETHOD_ENUM = std::int32_t;
using VSS_WRITERRESTORE_ENUM = std::int32_t;
using VSS_FILE_RESTORE_STATUS = std::int32_t;

// One snapshot of a snapshot set. The device object is the Windows form of
// the folder that shows the volume as it was: the volume's path after it
// is the same file's path inside the snapshot.
struct VSS_SNAPSHOT_PROP {
    VSS_ID snapshotId{};
    VSS_ID snapshotSetId{};
    std::wstring snapshotDeviceObject;
    std::wstring originalVolumeName;
    std::wstring providerName;
    std::int64_t creationTimestamp = 0; // FILETIME
};

// What a writer's component says of itself.
struct VSS_COMPONENTINFO {
    VSS_COMPONENT_TYPE type = VSS_CT_UNDEFINED;
    std::wstring logicalPath;
    std::wstring componentName;
    std::wstring caption;
    bool restoreMetadata = false;
    bool notifyOnBackupComplete = false;
    bool selectable = false;
    bool selectableForRestore = false;
    std::uint32_t componentFlags = 0;
    std::uint32_t fileCount = 0;
    std::uint32_t databaseCount = 0;
    std::uint32_t logFileCount = 0;
};
