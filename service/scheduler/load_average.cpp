/*
 * Slides a window over the samples and recomputes the mean in full, so no rounding error builds
 * up.
 */
#include "service/scheduler/load_average.h"

#include <numeric>

void LoadAverage::Add(double sample)
{
    samples.push_back(sample);
    while (samples.size() > SampleCount)
        samples.pop_front();
    average = samples.size() == SampleCount ? std::accumulate(samples.begin(), samples.end(), 0.0) / SampleCount
                                            : 100.0;
}
