// The processor load averaged over the last minute: one sample a second,
// the last 60 kept. Until a full minute of samples is held the average is
// 100.0, so that automatic backups wait out the first minute after start.
//
// Thread-safety: none; the load calculator guards it.
#pragma once

#include <cstddef>
#include <deque>

class LoadAverage {
public:
    static constexpr size_t SampleCount = 60;

    // sample: percent; a failed sample counts as 0.0.
    void Add(double sample);
    double Get() const { return average; }

private:
    std::deque<double> samples;
    double average = 0.0;
};
