// An environment variable set for the life of the object, for the test and
// the programs it starts.
#pragma once

#include <cstdlib>
#include <string>

class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : name(name)
    {
        const char* previous = std::getenv(name);
        had = previous != nullptr;
        saved = previous ? previous : "";
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* name;
    bool had = false;
    std::string saved;
};
