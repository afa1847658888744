// The backup data path on one large file: the whole chain of the full-file
// encoder (read, block signatures, Blowfish, SHA-0, Reed-Solomon, share
// SHA-1s, share writes to the temporary folder) and each of its primitives
// alone, in MiB/s. The chain runs on a share pool of one worker per
// processor: Blowfish, Reed-Solomon, the share digests and the writes are
// spread over them, the SHA-0 of the payload is the pool's one serial
// stage; the block signatures are hashed beside it on a thread of their own.
//
// Reads and the chain run twice: from the page cache, and from a cold file
// (its pages dropped first) where the system lets the bench drop them; the
// output says which it got. Share writes are measured into the page cache
// and with a final flush of every share file to the disk. Beside each chain
// figure, the processors it kept busy on average: a chain short of
// processors keeps as many busy as the machine gives it, one that waits
// keeps fewer.
//
// Usage: data_path_bench [MiB]   (default 1024; runs in a machine root of
// its own under the system's temporary folder)
#define OPENSSL_SUPPRESS_DEPRECATED

#include "bench/bench_timing.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/crypto/sha0.h"
#include "runtime/folders/data_files.h"
#include "runtime/temp/temp_files.h"
#include "service/prepare/full_file_encoder.h"
#include "service/streams/blowfish_blocks.h"
#include "service/streams/share_pool.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kPiece = 1 << 20;

double MiBPerSecond(std::int64_t bytes, const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(bytes) / (1 << 20) / seconds;
}

// Drops the file's pages from the page cache; answers the share of them
// still resident afterwards (0: the next read is cold).
double DropFromPageCache(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return 1;
    fdatasync(descriptor);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    const off_t size = lseek(descriptor, 0, SEEK_END);
    double resident = 1;
    void* mapping = size > 0 ? mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, descriptor, 0) : MAP_FAILED;
    if (mapping != MAP_FAILED) {
        const long page = sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> pages((size_t(size) + page - 1) / page);
        if (mincore(mapping, size_t(size), pages.data()) == 0) {
            std::size_t count = 0;
            for (unsigned char flags : pages)
                count += flags & 1;
            resident = double(count) / double(pages.size());
        }
        munmap(mapping, size_t(size));
    }
    close(descriptor);
    return resident;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const std::int64_t size = mebibytes << 20;
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "vantor-data-path-bench";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::create_directories(root / "etc/vantor");
    std::filesystem::create_directories(root / "var/lib/vantor");
    setenv("VANTOR_ROOT", root.c_str(), 1);
    setenv("TEMP", "C:\\tmp", 1);
    LoadBrandingLibrary();
    InitBrandingInfo();
    wxRegKey settings(GetSettingsRegistryPath());
    if (!settings.Create() || !settings.SetValue(L"ConfigPath", L"C:\\etc\\vantor") ||
        !settings.SetValue(L"DataPath", L"C:\\var\\lib\\vantor") || !InitTempDirectory() || rs_global_init() != 0) {
        std::fprintf(stderr, "no machine to run on\n");
        return 1;
    }

    std::vector<unsigned char> piece(kPiece);
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i < kPiece; i += 8)
        *reinterpret_cast<std::uint64_t*>(&piece[i]) = random();
    const wchar_t* source = L"C:\\big.bin";
    const std::string sourcePath = (root / "big.bin").string();
    HANDLE file = CreateFileW(source, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    for (std::int64_t i = 0; i < mebibytes; ++i) {
        piece[0] = static_cast<unsigned char>(i);
        WriteFile(file, piece.data(), DWORD(kPiece), &done, nullptr);
    }
    CloseHandle(file);

    BF_KEY key;
    BF_set_key(&key, 16, reinterpret_cast<const unsigned char*>("0123456789abcdef"));
    rs_context* rsContext = rs_init(9, 3, 4608);
    std::vector<unsigned char> out(kPiece);

    const auto readAll = [&] {
        HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        while (ReadFile(in, out.data(), DWORD(kPiece), &done, nullptr) && done > 0) {
        }
        CloseHandle(in);
    };
    readAll();
    const double read = MiBPerSecond(size, readAll);
    const double residentBeforeRead = DropFromPageCache(sourcePath);
    const double coldRead = MiBPerSecond(size, readAll);
    const double blowfish = MiBPerSecond(size, [&] {
        for (std::int64_t i = 0; i < mebibytes; ++i)
            EncipherBlocks(key, piece.data(), out.data(), kPiece / 8);
    });
    // The cipher on every processor at once: what the machine offers the
    // chain while the run lasts (less than processors x one core when other
    // work runs beside it).
    const unsigned processors = SharePool::MachineWorkers();
    const double allCoresBlowfish = MiBPerSecond(size, [&] {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < processors; ++t) {
            threads.emplace_back([&, t] {
                std::vector<unsigned char> buffer(kPiece);
                for (std::int64_t i = t; i < mebibytes; i += processors)
                    EncipherBlocks(key, piece.data(), buffer.data(), kPiece / 8);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    });
    const double sha0 = MiBPerSecond(size, [&] {
        Sha0Context context;
        Sha0Init(context);
        for (std::int64_t i = 0; i < mebibytes; ++i)
            Sha0Update(context, piece.data(), kPiece);
        unsigned char digest[kSha0DigestLength];
        Sha0Final(digest, context);
    });
    const double sha1 = MiBPerSecond(size * 12 / 9, [&] {
        SHA_CTX context;
        SHA1_Init(&context);
        for (std::int64_t i = 0; i < mebibytes * 12 / 9; ++i)
            SHA1_Update(&context, piece.data(), kPiece);
        SHA1_Final(out.data(), &context);
    });
    const double reedSolomon = MiBPerSecond(size, [&] {
        unsigned char* targets[12];
        for (int s = 0; s < 12; ++s)
            targets[s] = out.data() + s * 512;
        int shareLength = 0;
        for (std::int64_t i = 0; i < mebibytes; ++i) {
            for (std::size_t offset = 0; offset + 4608 <= kPiece; offset += 4608)
                rs_encode_into(rsContext, piece.data() + offset, 4608, targets, &shareLength);
        }
    });
    const auto writeShares = [&](bool flush) {
        std::vector<HANDLE> shares;
        for (int s = 0; s < 12; ++s)
            shares.push_back(CreateFileW((L"C:\\tmp\\share." + std::to_wstring(s)).c_str(),
                                         GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        for (std::int64_t i = 0; i < mebibytes * 12 / 9; ++i)
            WriteFile(shares[i % 12], piece.data(), DWORD(kPiece), &done, nullptr);
        for (HANDLE share : shares) {
            if (flush)
                FlushFileBuffers(share);
            CloseHandle(share);
        }
    };
    // Once unmeasured: memory the system touches for the first time (on a
    // virtual machine, pages its host has yet to back) is slow to fill.
    writeShares(false);
    const double shareWrites = MiBPerSecond(size * 12 / 9, [&] { writeShares(false); });
    const double flushedShareWrites = MiBPerSecond(size * 12 / 9, [&] { writeShares(true); });

    // The chain's processors: busy processors on average over its run,
    // which tells a chain short of processors from one that waits.
    const auto chain = [&](bool& encoded, double& busy) {
        std::uint32_t crc = 0xFFFFFFFF;
        EncoderInput input;
        input.fileName = source;
        input.rsContext = rsContext;
        input.keySchedule = &key;
        input.crcState = &crc;
        GetFileAttributesExW(source, 0, &input.attributes);
        input.file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        std::unique_ptr<PreparedFile> record;
        const double processorStart = ProcessorSeconds();
        const double speed = MiBPerSecond(size, [&] { record = EncodeFullFile(input); });
        busy = (ProcessorSeconds() - processorStart) * speed / mebibytes;
        CloseHandle(input.file);
        encoded = encoded && record;
        return speed;
    };
    bool encoded = true;
    double warmBusy = 0;
    double coldBusy = 0;
    readAll();
    const double warmChain = chain(encoded, warmBusy);
    const double residentBeforeChain = DropFromPageCache(sourcePath);
    const double coldChain = chain(encoded, coldBusy);
    if (!encoded) {
        std::fprintf(stderr, "the chain failed\n");
        return 1;
    }

    const auto coldness = [](double resident) {
        return resident == 0 ? std::string("cold: dropped from the page cache")
                             : "not cold: " + std::to_string(int(resident * 100)) + "% stayed in the page cache";
    };
    std::printf("file size          %lld MiB, %u processors\n", (long long)mebibytes, processors);
    std::printf("read               %8.1f MiB/s  (page cache)\n", read);
    std::printf("read               %8.1f MiB/s  (%s)\n", coldRead, coldness(residentBeforeRead).c_str());
    std::printf("Blowfish           %8.1f MiB/s  (one core)\n", blowfish);
    std::printf("Blowfish           %8.1f MiB/s  (all %u processors)\n", allCoresBlowfish, processors);
    std::printf("SHA-0              %8.1f MiB/s\n", sha0);
    std::printf("SHA-1 (shares)     %8.1f MiB/s\n", sha1);
    std::printf("Reed-Solomon       %8.1f MiB/s\n", reedSolomon);
    std::printf("share writes       %8.1f MiB/s  (into the page cache)\n", shareWrites);
    std::printf("share writes       %8.1f MiB/s  (each share file flushed to the disk at the end)\n",
                flushedShareWrites);
    std::printf("whole chain        %8.1f MiB/s  (page cache; %.0f%% of Blowfish on all processors; %.1f processors "
                "busy)\n",
                warmChain, 100 * warmChain / allCoresBlowfish, warmBusy);
    std::printf("whole chain        %8.1f MiB/s  (%s; %.1f processors busy)\n", coldChain,
                coldness(residentBeforeChain).c_str(), coldBusy);
    rs_free(rsContext);
    rs_global_free();
    std::filesystem::remove_all(root);
    return 0;
}
