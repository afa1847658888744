// One manifest connection per thread of the extension's active phase,
// opened on a thread's first need and closed at the thread's end or, for
// every thread at once, at the end of the phase. A thread's slot and its
// entry in the map share one reference.
//
// Thread-safety: a manifest is used by its own thread only; the map has a
// lock of its own. A manifest released by the phase's end while its thread
// still works with it lives on through that thread's own reference.
#pragma once

#include "stores/manifest/sqlite_manifest.h"

// Allocates the slot at the start of an active phase.
void AllocateThreadManifestSlot();
// The calling thread's manifest with one reference for the caller; the
// current manifest, read-only, opened on first use (an object that did not
// open answers its queries with no backups). Null outside an active phase.
SqliteManifest* GetThreadManifest();
// The calling thread's end: releases its manifest.
void ReleaseThreadManifest();
// The end of the active phase: releases every thread's manifest and frees
// the slot; threads that end afterwards release nothing.
void ReleaseAllThreadManifests();
