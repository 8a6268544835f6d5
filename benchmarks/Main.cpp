// Runs the benchmarks, then prints the table of workloads: each figure beside
// its baseline from the same run, their ratio, and the ratio's target.
//
//   benchmarks [--smoke] [Google Benchmark's own flags]
//
// A full run repeats each benchmark three times and takes the median (flags
// given later override that). --smoke runs each benchmark once, briefly, to
// show that all of them still work; it judges no figure. The exit status is 1 only when a benchmark
// failed (its copy was incomplete, its peer died, ...), never for a figure.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

// What a row reads from a run: its real time per iteration, or a counter.
struct Measure {
  char const* benchmark = nullptr;
  char const* counter = nullptr;
};

enum class Goal {
  timeAtMost,   // figure / baseline at most the target
  rateAtLeast,  // figure / baseline at least the target
  sizeAtMost,   // figure / baseline at most the target, in bytes
  bytesAtMost,  // the figure alone at most the target, in bytes
};

struct Row {
  char const* workload;
  Measure figure;
  Measure baseline;
  Goal goal;
  double target;
};

// The table of the workloads and their targets. A growth row's baseline is
// the same workload at the smaller size.
Row const rows[] = {
    {"change a U32, 1 notifiee",
     {"change U32, 1 notifiee/library"},
     {"change U32, 1 notifiee/plain"},
     Goal::timeAtMost,
     3},
    {"change a U32, 8 notifiees",
     {"change U32, 8 notifiees/library"},
     {"change U32, 8 notifiees/plain"},
     Goal::timeAtMost,
     2},
    {"look up among 100,000 EventStatus",
     {"look up EventStatus/library"},
     {"look up EventStatus/plain"},
     Goal::timeAtMost,
     1.25},
    {"insert 100,000 EventStatus",
     {"insert EventStatus/library/100000"},
     {"insert EventStatus/plain"},
     Goal::timeAtMost,
     1.25},
    {"generic get of a U32",
     {"generic get U32/library"},
     {"change U32, 1 notifiee/plain"},
     Goal::timeAtMost,
     15},
    {"generic set of a U32",
     {"generic set U32/library"},
     {"change U32, 1 notifiee/plain"},
     Goal::timeAtMost,
     10},
    {"U32 changes applied in another process",
     {"U32 changes to another process/library", "changes"},
     {"U32 changes to another process/plain", "changes"},
     Goal::rateAtLeast,
     1.0 / 8},
    {"one change each way between processes",
     {"one change each way/library"},
     {"one change each way/plain"},
     Goal::timeAtMost,
     1.2},
    {"first sync of 100,000 EventConfig",
     {"first sync EventConfig/library/100000"},
     {"first sync EventConfig/plain"},
     Goal::timeAtMost,
     3},
    {"heap per EventConfig, not streamed",
     {"heap per EventConfig/library", "bytes_per_member"},
     {"heap per EventConfig/plain", "bytes_per_member"},
     Goal::sizeAtMost,
     1.5},
    {"heap per streamed EventConfig, publisher",
     {"streamed heap per EventConfig", "publisher_bytes_per_member"},
     {},
     Goal::bytesAtMost,
     400},
    {"heap per streamed EventConfig, follower",
     {"streamed heap per EventConfig", "follower_bytes_per_member"},
     {},
     Goal::bytesAtMost,
     400},
    {"heap per streamed EventStatus, publisher",
     {"streamed heap per EventStatus", "publisher_bytes_per_member"},
     {},
     Goal::bytesAtMost,
     400},
    {"heap per streamed EventStatus, follower",
     {"streamed heap per EventStatus", "follower_bytes_per_member"},
     {},
     Goal::bytesAtMost,
     400},
    {"growth 10,000 to 100,000: insert",
     {"insert EventStatus/library/100000"},
     {"insert EventStatus/library/10000"},
     Goal::timeAtMost,
     30},
    {"growth 10,000 to 100,000: delete all",
     {"delete all EventStatus/library/100000"},
     {"delete all EventStatus/library/10000"},
     Goal::timeAtMost,
     30},
    {"growth 10,000 to 100,000: first sync",
     {"first sync EventConfig/library/100000"},
     {"first sync EventConfig/library/10000"},
     Goal::timeAtMost,
     30},
    {"growth 10,000 to 100,000: queue resync",
     {"resync queue/library/100000"},
     {"resync queue/library/10000"},
     Goal::timeAtMost,
     30},
};

// Shows every run as usual and keeps the last of each benchmark, or its
// median when it was repeated.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(std::vector<Run> const& runs) override {
    for (Run const& run : runs) {
      if (run.error_occurred) ++failures;
      bool const median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        std::string const& name = run.run_name.function_name;
        if (median || !medians.count(name)) kept[name] = run;
        if (median) medians[name] = true;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The measure's value: seconds per iteration, or the counter's value;
  // NaN when it was not run.
  double value(Measure const& measure) const {
    if (!measure.benchmark) return NAN;
    auto const found = kept.find(measure.benchmark);
    if (found == kept.end() || found->second.error_occurred) return NAN;
    Run const& run = found->second;
    if (!measure.counter)
      return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    auto const counter = run.counters.find(measure.counter);
    return counter == run.counters.end() ? NAN : counter->second.value;
  }

  int failures = 0;

 private:
  std::map<std::string, Run> kept;
  std::map<std::string, bool> medians;
};

std::string shown(double value, Goal goal) {
  if (std::isnan(value)) return "not run";
  char text[64];
  if (goal == Goal::sizeAtMost || goal == Goal::bytesAtMost) {
    std::snprintf(text, sizeof text, "%.0f B", value);
  } else if (goal == Goal::rateAtLeast) {
    std::snprintf(text, sizeof text, "%.2f M/s", value / 1e6);
  } else {
    static char const* const units[] = {"s", "ms", "us", "ns"};
    int unit = 0;
    while (unit < 3 && value < 1) value *= 1000, ++unit;
    std::snprintf(text, sizeof text, "%.4g %s", value, units[unit]);
  }
  return text;
}

void printTable(Collector const& collector, bool smoke) {
  std::printf("\n%-44s %12s %12s %8s  %-8s %s\n", "Workload", "Figure", "Baseline", "Ratio",
              "Target", smoke ? "(smoke run: nothing is judged)" : "");
  for (Row const& row : rows) {
    double const figure = collector.value(row.figure);
    double const baseline = row.goal == Goal::bytesAtMost ? NAN : collector.value(row.baseline);
    double const ratio = row.goal == Goal::bytesAtMost ? figure : figure / baseline;
    char ratioText[32], targetText[32];
    if (row.goal == Goal::bytesAtMost) {
      std::snprintf(ratioText, sizeof ratioText, "-");
      std::snprintf(targetText, sizeof targetText, "<= %.0f B", row.target);
    } else {
      std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
      std::snprintf(targetText, sizeof targetText, "%s %.3g",
                    row.goal == Goal::rateAtLeast ? ">=" : "<=", row.target);
    }
    char const* verdict = "";
    if (std::isnan(ratio))
      verdict = "not measured";
    else if (!smoke)
      verdict = (row.goal == Goal::rateAtLeast ? ratio >= row.target : ratio <= row.target)
                    ? "met"
                    : "MISSED";
    std::printf("%-44s %12s %12s %8s  %-8s %s\n", row.workload, shown(figure, row.goal).c_str(),
                row.goal == Goal::bytesAtMost ? "" : shown(baseline, row.goal).c_str(),
                std::isnan(ratio) ? "" : ratioText, targetText, verdict);
  }
  std::printf(
      "\nRatio: figure / baseline, bounded by the target (a rate's from below). A growth\n"
      "row's baseline is the same workload at 10,000; a round of one change each way is\n"
      "twice the one-way latency, on both sides alike.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process and large blocks come from the heap
  // as well, so that a figure and its baseline both reuse memory touched
  // before, rather than whichever runs first paying for fresh pages.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  std::vector<char*> args;
  bool smoke = false;
  static char minTime[] = "--benchmark_min_time=0";
  static char repetitions[] = "--benchmark_repetitions=3";
  static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0)
      smoke = true;
    else
      args.push_back(argv[i]);
  }
  // Defaults go first, so that the caller's own flags win.
  if (smoke)
    args.insert(args.begin() + 1, minTime);
  else
    args.insert(args.begin() + 1, {repetitions, aggregatesOnly});
  int count = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  Collector collector(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                            : benchmark::ConsoleReporter::OO_Tabular);
  try {
    benchmark::RunSpecifiedBenchmarks(&collector);
  } catch (std::exception const& failure) {
    std::fprintf(stderr, "benchmarks: %s\n", failure.what());
    return 1;
  }
  benchmark::Shutdown();
  printTable(collector, smoke);
  if (collector.failures) std::fprintf(stderr, "benchmarks: %d failed\n", collector.failures);
  return collector.failures ? 1 : 0;
}
