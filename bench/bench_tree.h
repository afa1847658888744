// The generated trees of the benches that back up whole trees, and the
// measure of work run in a process of its own (another program, or a part
// of the bench forked off): its time, processor time and peak memory.
//
// Thread-safety: used by the bench's main thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct TreeShape {
    const char* name;
    int bigFiles;      // of bigFileBytes
    int mediumFiles;   // of 64 KiB
    int smallFiles;    // of 1 KiB
    int spreadFiles = 0; // 40 a folder five deep, sizes from empty to 8 MiB
    std::int64_t bigFileBytes = std::int64_t(512) << 20;
};

// A spread file's size, drawn from its number: a few empty, most under
// 8 KiB, about a quarter up to 64 KiB, one in a hundred up to 1 MiB and one
// in a thousand up to 8 MiB, each band log-uniform (about 15 KiB a file).
inline std::int64_t SpreadFileSize(int file)
{
    std::uint64_t mixed = std::uint64_t(file) + 0x9E3779B97F4A7C15ULL;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
    mixed ^= mixed >> 31;
    const int band = int(mixed % 1000);
    const double within = double((mixed >> 10) % 1000000) / 1e6;
    const auto logUniform = [within](double low, double high) {
        return std::int64_t(low * std::pow(high / low, within));
    };
    if (band < 20)
        return 0;
    if (band < 719)
        return logUniform(1, 8 << 10);
    if (band < 989)
        return logUniform(8 << 10, 64 << 10);
    if (band < 999)
        return logUniform(64 << 10, 1 << 20);
    return logUniform(1 << 20, 8 << 20);
}

// The files of a tree by number, in the order they are prepared; their
// names are made when asked for, so that no list of them weighs on the
// memory measured.
class Tree {
public:
    Tree(const TreeShape& shape, std::string folder) : shape(shape), folder(std::move(folder)) {}

    int Count() const { return shape.bigFiles + shape.mediumFiles + shape.smallFiles + shape.spreadFiles; }
    std::int64_t Bytes() const
    {
        std::int64_t bytes = std::int64_t(shape.bigFiles) * shape.bigFileBytes +
                             (std::int64_t(shape.mediumFiles) << 16) + (std::int64_t(shape.smallFiles) << 10);
        for (int file = 0; file < shape.spreadFiles; ++file)
            bytes += SpreadFileSize(file);
        return bytes;
    }
    const std::string& Folder() const { return folder; }
    // Below the folder, with "/" between names.
    std::string Below(int file) const
    {
        if (file < shape.bigFiles)
            return "big" + std::to_string(file) + ".bin";
        file -= shape.bigFiles;
        if (file < shape.mediumFiles)
            return "medium" + std::to_string(file / 1000) + "/m" + std::to_string(file) + ".dat";
        file -= shape.mediumFiles;
        if (file < shape.smallFiles)
            return "small" + std::to_string(file / 1000) + "/s" + std::to_string(file) + ".txt";
        file -= shape.smallFiles;
        // The folder's number in base 5, one level a digit.
        std::string below = "deep";
        for (int folder = file / 40, level = 0; level < 5; ++level, folder /= 5)
            below += "/level" + std::to_string(level) + "-" + std::to_string(folder % 5);
        return below + "/f" + std::to_string(file) + ".bin";
    }
    std::int64_t Size(int file) const
    {
        if (file < shape.bigFiles)
            return shape.bigFileBytes;
        file -= shape.bigFiles;
        if (file < shape.mediumFiles)
            return 64 << 10;
        file -= shape.mediumFiles;
        return file < shape.smallFiles ? 1 << 10 : SpreadFileSize(file - shape.smallFiles);
    }

private:
    const TreeShape shape;
    const std::string folder;
};

// Random content, different in every file, so no tool gains by dedup.
inline void WriteRandomFile(const std::string& path, std::int64_t size, std::uint64_t seed, std::vector<char>& buffer)
{
    std::mt19937_64 random(seed);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t written = 0; written < size;) {
        const std::size_t piece = std::size_t(std::min<std::int64_t>(buffer.size(), size - written));
        for (std::size_t i = 0; i < piece; i += 8) {
            const std::uint64_t value = random();
            std::memcpy(buffer.data() + i, &value, std::min<std::size_t>(8, piece - i));
        }
        out.write(buffer.data(), std::streamsize(piece));
        written += std::int64_t(piece);
    }
}

inline void MakeTree(const Tree& tree)
{
    std::vector<char> buffer(1 << 20);
    for (int file = 0; file < tree.Count(); ++file) {
        const std::filesystem::path path = tree.Folder() + "/" + tree.Below(file);
        std::filesystem::create_directories(path.parent_path());
        WriteRandomFile(path.string(), tree.Size(file), std::uint64_t(file) + 1, buffer);
    }
}

// Reads every file once, so that every run finds the tree in the page cache.
inline void WarmUp(const Tree& tree)
{
    std::vector<char> buffer(1 << 20);
    for (int file = 0; file < tree.Count(); ++file) {
        std::ifstream in(tree.Folder() + "/" + tree.Below(file), std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())))
            ;
    }
}

struct Measured {
    double seconds = 0;
    double processorSeconds = 0; // user and system, all threads
    long peakKiB = 0;
    bool ok = false;
};

inline double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs work in a child process of its own: its time, its peak memory and
// whether it answered 0. started, when given, learns the child's id.
inline Measured MeasureChild(const std::function<int()>& work, const std::function<void(pid_t)>& started = {})
{
    Measured measured;
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    if (child > 0 && started)
        started(child);
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return measured;
    measured.seconds = Since(start);
    measured.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measured.peakKiB = usage.ru_maxrss;
    measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measured;
}

// Runs a program with its output dropped.
inline Measured MeasureProgram(const std::vector<std::string>& arguments,
                               const std::function<void(pid_t)>& started = {})
{
    const auto run = [&] {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        return 127;
    };
    return MeasureChild(run, started);
}

inline bool Installed(const char* program)
{
    return MeasureProgram({"sh", "-c", std::string("command -v ") + program}).ok;
}
