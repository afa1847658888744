// A whole machine of its own for one test: a temporary folder that drive C:
// maps to, removed again when the test ends.
#pragma once

#include <string>

class TestRoot {
public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    // The POSIX folder behind C:.
    const std::string& Path() const { return path; }
    // POSIX path of a Windows path below C: ("etc\\x" gives <root>/etc/x).
    std::string Posix(const std::string& below) const;

    void WriteFile(const std::string& below, const std::string& contents) const;
    std::string ReadFile(const std::string& below) const;

private:
    std::string path;
    std::string previousRoot;
    bool hadPreviousRoot = false;
};
