#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zul::bench {

// Writes `bytes` pseudo-random bytes (the same for the same `variant`).
void writeRandomFile(const QString& path, std::int64_t bytes, std::uint64_t variant = 1);

// Reads the file once so that timed runs find it in the page cache.
void warmCache(const QString& path);

// Points XDG_CONFIG_HOME and XDG_DATA_HOME at folders "config" and "data"
// made in `folder`, so that a benchmark's settings and the stand-in's state
// stay out of the user's. Call before the application object is made.
void useSettingsIn(const QString& folder);

// Wall-clock seconds of the fastest of `runs` calls of `work`.
double bestSeconds(int runs, const std::function<void()>& work);

// The median of `values`; 0 when there are none.
double median(std::vector<double> values);

// Wall-clock seconds of the fastest of `runs` runs of a shell command whose
// output is discarded; negative when the command fails.
double bestCommandSeconds(int runs, const QString& command);

}  // namespace zul::bench
