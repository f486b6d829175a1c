// Figures from rotating rounds: Verdax and its reference measured in turn
// in every round (the order turning round by round), so a busy machine
// weighs on both alike. Each round gives one ratio; a row shows the median
// ratio and its spread (lowest to highest) over the rounds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace verdax::bench {

inline constexpr int kRounds = 5;

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

inline std::string Format(const char* pattern, double a, double b = 0, double c = 0,
                          double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

// Round by round: ours / reference. Rounds where the reference is 0 give no ratio.
inline std::vector<double> Ratios(const std::vector<double>& ours,
                                  const std::vector<double>& reference) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < reference.size(); ++i)
    if (reference[i] > 0) ratios.push_back(ours[i] / reference[i]);
  return ratios;
}

// "x1.05 (0.98 to 1.12, 5 rounds)"
inline std::string RatioText(const std::vector<double>& ratios) {
  if (ratios.empty()) return "no ratio";
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  return Format("x%.3f (%.3f to %.3f, ", Median(ratios), *low, *high) +
         std::to_string(ratios.size()) + " rounds)";
}

// One Markdown row: | figure | Verdax | reference | ratio | goal | verdict |.
inline void Row(const std::string& figure, const std::string& ours, const std::string& reference,
                const std::string& ratio, const std::string& goal, const std::string& verdict) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), ours.c_str(),
              reference.c_str(), ratio.c_str(), goal.c_str(), verdict.c_str());
  std::fflush(stdout);
}

inline const char* Verdict(bool met) { return met ? "met" : "**missed**"; }

}  // namespace verdax::bench
