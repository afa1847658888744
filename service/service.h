// The service library `backup`: the backup engine that the service host
// runs. It prepares each changed file as a full copy or a patch, enciphers
// it, splits it into Reed-Solomon shares and hands it to the sender; it
// restores files through the same kind of streams.
//
// streams/     the data-path streams on the base library's stream classes:
//              Win32 file, raw EFS, memory, limited and null streams, MD5
//              and Blowfish streams, preparation and restore progress, and
//              the share stream with the worker pool it shares.
// prepare/     the encoders (full file, patch), their share files, and the
//              records they make, kept in order for the prepared-file
//              queue while the next file is read.
// signatures/  block signatures of files (layout, delta rule, digest
//              stream, storage, update in place).
// backup/      the steps of a backup run that decide what it sends:
//              manifest synchronisation, the file list and simple.map,
//              the file-state reconciliation.
// filter/      change tracking: the filter driver's device and log, the
//              filter handler thread and the file-state recovery.
//
// Users: the service host's threads (preparation, sending, restores).
// Thread-safety: each folder's main header states its own.
#pragma once
