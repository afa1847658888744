// Thrown where long work gives up because its thread was asked to stop;
// caught by the operation that the work belongs to, which rolls back.
#pragma once

#include <exception>

class CancelledException : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};
