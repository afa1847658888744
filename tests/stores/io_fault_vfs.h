// A SQLite file system of the tests' own, laid over the default one, that
// makes chosen reads of one database file fail as a failing disk does: the
// bytes are not read, and the read is reported short
// (SQLITE_IOERR_SHORT_READ), which SQLite's pager takes as a page of zeros
// and so as a damaged or foreign file. It can also fail one chosen sync, as
// a disk that goes away in the middle of a commit.
//
// Thread-safety: set up and used by one test at a time; connections opened
// while it is registered must be closed before it goes.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>

class IoFaultVfs {
public:
    // Becomes the default file system of every connection opened from now on.
    IoFaultVfs()
    {
        Current() = this;
        base = sqlite3_vfs_find(nullptr);
        vfs = *base;
        vfs.zName = "io_fault";
        vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + base->szOsFile;
        vfs.xOpen = Open;
        sqlite3_vfs_register(&vfs, 1);
    }
    ~IoFaultVfs()
    {
        sqlite3_vfs_unregister(&vfs);
        Current() = nullptr;
    }
    IoFaultVfs(const IoFaultVfs&) = delete;
    IoFaultVfs& operator=(const IoFaultVfs&) = delete;

    // The next `count` page reads (1024 bytes or more) of the files whose
    // name ends with fileSuffix fail; earlier orders are dropped.
    void FailPageReads(const std::string& fileSuffix, int count)
    {
        suffix = fileSuffix;
        remaining = count;
        failed = 0;
    }
    int FailedReads() const { return failed; }

    // Of the syncs of the files whose name holds nameText, the first `pass`
    // succeed and the next one fails (SQLITE_IOERR_FSYNC); later ones
    // succeed. Applies to files opened from now on.
    void FailSyncAfter(const std::string& nameText, int pass)
    {
        syncText = nameText;
        syncsToPass = pass;
        syncFailed = false;
    }
    bool SyncFailed() const { return syncFailed; }

private:
    struct FaultFile {
        sqlite3_file file;
        sqlite3_file* real;
        bool chosen;
        bool syncChosen;
    };

    static IoFaultVfs*& Current()
    {
        static IoFaultVfs* current = nullptr;
        return current;
    }

    static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        IoFaultVfs& self = *Current();
        auto* fault = reinterpret_cast<FaultFile*>(file);
        fault->real = reinterpret_cast<sqlite3_file*>(fault + 1);
        const std::string fileName = name ? name : "";
        fault->chosen = !self.suffix.empty() && fileName.size() >= self.suffix.size() &&
                        fileName.compare(fileName.size() - self.suffix.size(), self.suffix.size(), self.suffix) == 0;
        fault->syncChosen = !self.syncText.empty() && fileName.find(self.syncText) != std::string::npos;
        const int result = self.base->xOpen(self.base, name, fault->real, flags, outFlags);
        fault->file.pMethods = result == SQLITE_OK && fault->real->pMethods ? &Methods() : nullptr;
        return result;
    }

    static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
    {
        IoFaultVfs& self = *Current();
        if (reinterpret_cast<FaultFile*>(file)->chosen && amount >= 1024 && self.remaining > 0) {
            --self.remaining;
            ++self.failed;
            std::memset(buffer, 0, static_cast<size_t>(amount));
            return SQLITE_IOERR_SHORT_READ;
        }
        return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
    }

    static int Sync(sqlite3_file* file, int flags)
    {
        IoFaultVfs& self = *Current();
        if (reinterpret_cast<FaultFile*>(file)->syncChosen && !self.syncFailed && self.syncsToPass-- == 0) {
            self.syncFailed = true;
            return SQLITE_IOERR_FSYNC;
        }
        return Real(file)->pMethods->xSync(Real(file), flags);
    }

    // Every other call goes to the real file.
    static const sqlite3_io_methods& Methods()
    {
        static const sqlite3_io_methods methods = {
            3,
            [](sqlite3_file* f) {
                sqlite3_file* real = Real(f);
                const int result = real->pMethods->xClose(real);
                f->pMethods = nullptr;
                return result;
            },
            Read,
            [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xWrite(Real(f), b, n, o); },
            [](sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); },
            Sync,
            [](sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); },
            [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); },
            [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); },
            [](sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); },
            [](sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); },
            [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
            [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
            [](sqlite3_file* f, int p, int s, int e, void volatile** m) {
                return Real(f)->pMethods->xShmMap(Real(f), p, s, e, m);
            },
            [](sqlite3_file* f, int o, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), o, n, flags); },
            [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
            [](sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); },
            [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); },
            [](sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); },
        };
        return methods;
    }

    sqlite3_vfs* base = nullptr;
    sqlite3_vfs vfs{};
    std::string suffix;
    std::atomic<int> remaining{0};
    std::atomic<int> failed{0};
    std::string syncText;
    std::atomic<int> syncsToPass{0};
    std::atomic<bool> syncFailed{false};
};
