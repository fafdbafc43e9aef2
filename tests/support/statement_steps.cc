/*
 * Groups statement records by their SQL with the numbers masked, totals steps and runs per group,
 * and compares the averages of two databases. GrownStatements walks the large side in map order,
 * so its report is sorted by shape.
 */
#include "support/statement_steps.h"

#include <cstdint>
#include <map>
#include <regex>
#include <utility>

namespace kztest {

namespace {

// The SQL with its numbers left out.
std::string Shape(const std::string& sql) {
  // Only runs of digits change: "id=12 AND n=345" becomes "id=# AND n=#".
  static const std::regex kNumber("[0-9]+");
  return std::regex_replace(sql, kNumber, "#");
}

// Virtual-machine steps per run of each statement shape.
std::map<std::string, double> StepsPerRun(const std::vector<kzdb::StatementRecord>& records) {
  std::map<std::string, std::pair<int64_t, int64_t>> sums;
  for (const kzdb::StatementRecord& r : records) {
    auto& sum = sums[Shape(r.sql)];
    sum.first += r.vm_steps;
    sum.second += r.runs;
  }
  std::map<std::string, double> out;
  for (const auto& [shape, sum] : sums) {
    // Dividing the totals weighs each record by its runs.
    out[shape] = static_cast<double>(sum.first) / static_cast<double>(sum.second);
  }
  return out;
}

}  // namespace

std::string GrownStatements(const std::vector<kzdb::StatementRecord>& small,
                            const std::vector<kzdb::StatementRecord>& large) {
  const std::map<std::string, double> before = StepsPerRun(small);
  std::string grown;
  for (const auto& [shape, steps] : StepsPerRun(large)) {
    auto at = before.find(shape);
    // With 100 steps before, 200 still passes and 201 is reported.
    if (at == before.end() || steps <= at->second * 1.5 + 50) continue;
    grown += "  " + std::to_string(static_cast<int64_t>(at->second)) + " -> " +
             std::to_string(static_cast<int64_t>(steps)) + " steps per run: " + shape + "\n";
  }
  return grown;
}

}  // namespace kztest
