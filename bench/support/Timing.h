#pragma once

// Timing for the benchmarks: a monotonic clock in seconds, the time of one call, timed
// calls of several bodies in alternation, and the median of a series.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace BenchTiming
{

// Seconds on the performance counter.
inline double Now()
{
    static const double frequency = []
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

// Seconds taken by one call of `body`.
template <class F> double Time(F&& body)
{
    const double start = Now();
    body();
    return Now() - start;
}

// Runs `warmUp` unrecorded rounds and then `rounds` recorded ones; each round calls every body
// once, in order, so that all of them see the same conditions of the machine. Returns one series
// of times per body.
inline std::vector<std::vector<double>> Alternate(int warmUp, int rounds,
                                                  std::initializer_list<std::function<void()>> bodies)
{
    std::vector<std::vector<double>> series(bodies.size());
    for (int round = 0; round < warmUp + rounds; ++round)
    {
        size_t index = 0;
        for (const std::function<void()>& body : bodies)
        {
            const double time = Time(body);
            if (round >= warmUp)
            {
                series[index].push_back(time);
            }
            ++index;
        }
    }
    return series;
}

// The middle value (the upper one of an even count); 0 for no values.
inline double Median(std::vector<double> values)
{
    if (values.empty())
    {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace BenchTiming
