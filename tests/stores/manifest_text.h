// Texts of the servers' manifest written by the independent generator
// tests/server/manifest_text.py from records of files and versions.
#pragma once

#include "tests/support/test_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char** environ;

namespace manifest_test {

inline const std::string kHash = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
inline const std::string kOtherHash = "0123456789abcdef0123456789abcdef01234567";

// One version as the generator takes it: backuptime, mtime, ctime,
// filesize, compressedsize, hash, patchsize, attribs.
struct Version {
    long long backuptime, mtime, ctime, filesize, compressedsize;
    std::string hash;
    long long patchsize, attribs;
};

struct Record {
    std::string name;
    std::vector<Version> versions;
    // "" the computed sum, "-" no sum line, else the line to send.
    std::string sum = {};
};

// A JSON string of UTF-8 text.
inline std::string JsonText(const std::string& text)
{
    std::string json = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            json += std::string("\\") + char(c);
        else
            json += char(c);
    }
    return json + "\"";
}

inline std::string Describe(const std::vector<Record>& records,
                            const std::vector<std::pair<std::string, std::string>>& user)
{
    std::string json = "{\"files\": [";
    for (size_t index = 0; index < records.size(); ++index) {
        const Record& record = records[index];
        json += (index ? ", " : "") + std::string("{\"name\": ") + JsonText(record.name) + ", \"versions\": [";
        for (size_t at = 0; at < record.versions.size(); ++at) {
            const Version& v = record.versions[at];
            json += (at ? ", [" : "[") + std::to_string(v.backuptime) + ", " + std::to_string(v.mtime) + ", " +
                    std::to_string(v.ctime) + ", " + std::to_string(v.filesize) + ", " +
                    std::to_string(v.compressedsize) + ", " + JsonText(v.hash) + ", " + std::to_string(v.patchsize) +
                    ", " + std::to_string(v.attribs) + "]";
        }
        json += "]";
        if (record.sum == "-")
            json += ", \"sum\": false";
        else if (!record.sum.empty())
            json += ", \"sum\": " + JsonText(record.sum);
        json += "}";
    }
    json += "], \"user\": [";
    for (size_t index = 0; index < user.size(); ++index)
        json += (index ? ", [" : "[") + JsonText(user[index].first) + ", " + JsonText(user[index].second) + "]";
    return json + "]}";
}

inline std::string GeneratorScript()
{
    return TestSourcePath("server/manifest_text.py");
}

// The servers' text of the records and user values, written by the
// generator to the work file out.
inline std::string GenerateServerText(const std::string& out, const std::vector<Record>& records,
                                      const std::vector<std::pair<std::string, std::string>>& user = {})
{
    const std::string json = Describe(records, user);
    const std::string script = GeneratorScript();
    const char* argv[] = {"python3", script.c_str(), "--json", json.c_str(), "--out", out.c_str(), nullptr};
    pid_t process = -1;
    int status = -1;
    EXPECT_EQ(posix_spawnp(&process, "python3", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    EXPECT_EQ(waitpid(process, &status, 0), process);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
    std::ifstream file(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace manifest_test
