// The data-path streams: every byte a user backs up or restores passes
// through a chain of them, built on the base library's wxInputStream and
// wxOutputStream so that chains are plain Read and Write calls.
//
//   wxWin32InputStream (runtime/streams), wxWin32OutputStream  files through
//                         Windows handles
//   wxWin32EFSStream      raw export and import of encrypted files
//   wxMemoryStream        growable buffer (signatures)
//   wxLimitedInputStream  a window of a source
//   wxNullStream (runtime/streams)  endless sink and source of zeros
//   wxMD5OutputStream (runtime/streams)  plaintext digest on the way through
//   wxBlowfishOutputStream, wxBlowfishInputStream  file data cipher
//   wxPrepareFilterInputStream, wxPrepareFilterOutputStream,
//   wxRestoreFilterInputStream  progress events and stop requests
//
// Filter streams never own what they wrap: the caller builds a chain from
// objects it owns and destroys it head first. Errors travel as stream
// states (none, end of stream, write error, read error) and log lines; no
// exception leaves a stream.
//
// Users: the encoders and file preparation, the signatures, the sender and
// the restore session.
// Thread-safety: a stream belongs to the thread that made it; the key
// schedules they borrow are shared read-only; status queues are
// thread-safe. The share stream (share_stream.h) has its shares coded,
// hashed and written by the workers of a SharePool (share_pool.h) that
// lives as long as the preparation thread; runtime/threads/batch_worker.h
// hands buffers to the block-signature hasher's thread.
#pragma once

#include "service/streams/blowfish_input_stream.h"
#include "service/streams/blowfish_output_stream.h"
#include "service/streams/limited_input_stream.h"
#include "runtime/streams/md5_output_stream.h"
#include "service/streams/memory_stream.h"
#include "runtime/streams/null_stream.h"
#include "service/streams/prepare_filter_input_stream.h"
#include "service/streams/prepare_filter_output_stream.h"
#include "service/streams/restore_filter_input_stream.h"
#include "service/streams/win32_efs_stream.h"
#include "runtime/streams/win32_input_stream.h"
#include "service/streams/win32_output_stream.h"
