// Turns file events into log lines: only watched paths, each named by its
// volume's device; what a merged event stands for is read off the file as
// it is now, and the last size seen of each file tells a truncation.
#pragma once

#include "filter/change_source.h"
#include "filter/filter_log_writer.h"
#include "filter/watch_lists.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class ChangeRecorder {
public:
    ChangeRecorder(FilterLogWriter& log, const WatchLists& lists) : log(log), lists(lists) {}

    void Record(const FileEvent& event, std::int64_t time);

private:
    void Line(std::int64_t time, const std::string& path, const wchar_t* operation, const std::wstring& parameters = {});
    // A WRITE over the whole file, after a TRUNCATE when it shrank.
    void Written(std::int64_t time, const std::string& path, std::int64_t size);
    void Remember(const std::string& path, std::int64_t size);
    void Forget(const std::string& path);

    FilterLogWriter& log;
    const WatchLists& lists;
    // The last size seen of each file; forgotten whole when it grows too large.
    std::unordered_map<std::string, std::int64_t> sizes;
};
