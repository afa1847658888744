// RestorePass: the files one pass of a restore request asks for, read
// from the restores store a range of rows at a time (taken_restore.h), so
// that a pass holds one range of files however large the request. The
// first pass asks for every file not done, in row order; each later pass
// for the files the pass before left undone, the last of them first: in
// the reverse order of that pass.
//
// Thread-safety: used by the restore agent's thread only.
#pragma once

#include "stores/restores/restore_file.h"
#include "stores/restores/restores_db.h"
#include "stores/restores/taken_restore.h"

#include <cstdint>
#include <vector>

class RestorePass {
public:
    // undone: the row ids the pass before left undone; ignored by the
    // first pass (number 0).
    RestorePass(RestoresDb& restores, std::int64_t restoreId, const TakenRestore& taken, int number,
                std::vector<std::int64_t> undone);

    // The files of the next range this pass asks for, in its order; empty
    // after the last range. false when a range could not be read or no
    // longer holds what the request held when it was taken: the pass ends
    // there.
    bool NextRange(std::vector<RestoreFile>& files);

private:
    bool AsksFor(const RestoreFile& file) const;

    RestoresDb& restores;
    const std::int64_t restoreId;
    const TakenRestore& taken;
    const bool first;
    const bool reversed;
    // Sorted, for lookups.
    std::vector<std::int64_t> undone;
    std::size_t rangesRead = 0;
};
