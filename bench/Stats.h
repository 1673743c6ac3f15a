#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarvolin::bench {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// One line of a figure: its name, the measured value, and the goal it is held against.
inline void report(const char* name, double value, const char* unit, double goal) {
    std::printf("%-58s %10.3f %-3s goal <= %.3f %s  %s\n", name, value, unit, goal, unit,
                value <= goal ? "met" : "MISSED");
}

} // namespace tarvolin::bench
