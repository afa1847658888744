// Deleting the temporary files that earlier runs left behind.
#pragma once

// Deletes every entry of the kept temporary folder whose name matches
// "<product prefix>_*.*" (under Windows rules a trailing ".*" also matches a
// name without a dot), hidden ones too, each as a file; what cannot be
// deleted that way, such as a folder, stays. Nothing outside the kept folder
// is touched. Logs "Unable to open temp directory to clean out prepared
// files" when no folder is kept or it cannot be listed.
void CleanTempFiles();
