// Sending prepared files to the data server: the backup session
// (backup_session.h) with its fragment upload and pacing
// (fragment_upload.h, user_activity.h), the manifest update after a batch
// was taken (manifest_update.h), and the service's metadata file names
// (metadata_files.h).
//
// Users: the sender thread of a backup run (batches of prepared files and
// of deletion records); the restore side asks IsMetadataFile.
// Thread-safety: everything runs on the calling thread; progress leaves
// it only through the status queue.
#pragma once

#include "service/sending/backup_session.h"
#include "service/sending/fragment_upload.h"
#include "service/sending/manifest_update.h"
#include "service/sending/metadata_files.h"
#include "service/sending/user_activity.h"
