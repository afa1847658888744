// Where the threads of a few processes spent a stretch of wall time: for
// each thread, its time on a processor, its time runnable but waiting for
// one (the run-queue delay of /proc/<pid>/task/<tid>/schedstat) and the
// rest of its life in the stretch (blocked: I/O, locks, queues, the
// network), and how often it came to a processor, summed by process label
// and thread name.
//
// A thread may end between two samples: the samples are taken every 20 ms
// on a thread of the sampler's own, and an ended thread keeps its last
// sample, so at most 20 ms of each goes uncounted.
//
// Thread-safety: Start, Stop and Print are called by one thread; the
// sampling thread and that thread share the samples under a mutex.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ThreadTimes {
public:
    ~ThreadTimes() { Stop(); }

    // Samples each process under its label from now until Stop; the
    // threads' times before now do not count.
    void Start(std::vector<std::pair<std::string, pid_t>> processes)
    {
        Stop();
        watched = std::move(processes);
        threads.clear();
        stopping = false;
        start = BootSeconds();
        SampleAll(true);
        sampler = std::thread([this] {
            std::unique_lock lock(mutex);
            while (!stopChanged.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping; })) {
                lock.unlock();
                SampleAll(false);
                lock.lock();
            }
        });
    }

    // Takes a last sample (the processes must still run) and ends sampling.
    void Stop()
    {
        if (!sampler.joinable())
            return;
        SampleAll(false);
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        stopChanged.notify_one();
        sampler.join();
    }

    // One line per label and thread name: threads, processor, run-queue
    // delay and blocked seconds, then a line per label with the sums.
    // REQUIRES: stopped.
    void Print(const char* title) const
    {
        struct Sum {
            int threads = 0;
            double processor = 0, runQueue = 0, blocked = 0, runs = 0;
            void Add(const Sum& other)
            {
                threads += other.threads;
                runs += other.runs;
                processor += other.processor;
                runQueue += other.runQueue;
                blocked += other.blocked;
            }
        };
        std::map<std::string, std::map<std::string, Sum>> byLabel;
        for (const auto& [key, thread] : threads) {
            const double born = std::max(start, thread.born);
            Sum sum;
            sum.threads = 1;
            sum.processor = (thread.last.processorNs - thread.first.processorNs) / 1e9;
            sum.runQueue = (thread.last.runQueueNs - thread.first.runQueueNs) / 1e9;
            sum.runs = thread.last.runs - thread.first.runs;
            sum.blocked = std::max(0.0, thread.seen - born - sum.processor - sum.runQueue);
            byLabel[key.first][thread.name].Add(sum);
        }
        std::printf("%s: threads' seconds on a processor, waiting for one, blocked; times on a processor\n", title);
        for (const auto& [label, names] : byLabel) {
            Sum total;
            for (const auto& [name, sum] : names) {
                PrintLine(label, name, sum.threads, sum.processor, sum.runQueue, sum.blocked, sum.runs);
                total.Add(sum);
            }
            PrintLine(label, "(all)", total.threads, total.processor, total.runQueue, total.blocked, total.runs);
        }
    }

private:
    struct Sample {
        double processorNs = 0;
        double runQueueNs = 0;
        double runs = 0;
    };

    static void PrintLine(const std::string& label, const std::string& name, int threads, double processor,
                          double runQueue, double blocked, double runs)
    {
        std::printf("  %-8s %-16s %3d  processor %7.2f  run queue %7.2f  blocked %8.2f  runs %8.0f\n",
                    label.c_str(), name.c_str(), threads, processor, runQueue, blocked, runs);
    }
    struct Thread {
        std::string name;
        double born = 0; // seconds since boot
        double seen = 0; // when last sampled, seconds since boot
        Sample first, last;
    };

    static double BootSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

    static std::string ReadLine(const std::string& path)
    {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }

    // The thread's start, seconds since boot: the 22nd field of its stat.
    static double StartSeconds(const std::string& stat)
    {
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            return 0;
        std::istringstream fields(stat.substr(nameEnd + 2));
        std::string field;
        for (int index = 0; index < 20 && fields >> field; ++index)
            ;
        return double(std::strtoll(field.c_str(), nullptr, 10)) / double(sysconf(_SC_CLK_TCK));
    }

    void SampleAll(bool baseline)
    {
        for (const auto& [label, process] : watched) {
            const std::string tasks = "/proc/" + std::to_string(process) + "/task";
            DIR* folder = opendir(tasks.c_str());
            if (!folder)
                continue;
            while (const dirent* entry = readdir(folder)) {
                if (entry->d_name[0] == '.')
                    continue;
                const std::string task = tasks + "/" + entry->d_name;
                std::istringstream schedstat(ReadLine(task + "/schedstat"));
                Sample sample;
                if (!(schedstat >> sample.processorNs >> sample.runQueueNs >> sample.runs))
                    continue;
                const double now = BootSeconds();
                std::lock_guard lock(mutex);
                Thread& thread = threads[{label, entry->d_name}];
                if (thread.name.empty()) {
                    thread.born = StartSeconds(ReadLine(task + "/stat"));
                    // A thread born after the start counts from nothing.
                    thread.first = baseline ? sample : Sample{};
                }
                thread.name = ReadLine(task + "/comm");
                thread.last = sample;
                thread.seen = now;
            }
            closedir(folder);
        }
    }

    std::vector<std::pair<std::string, pid_t>> watched;
    double start = 0;
    std::thread sampler;
    mutable std::mutex mutex;
    std::condition_variable stopChanged;
    bool stopping = false;                                      // guarded by mutex
    std::map<std::pair<std::string, std::string>, Thread> threads; // guarded by mutex
};
