// The one machine-readable line every benchmark prints per measure, beside
// its table for people:
//   row<TAB>measure<TAB>ours<TAB>reference<TAB>ratio<TAB>overhead<TAB>target<TAB>met
// ours and reference carry their unit ("220.7 ms", "152.8 MiB"), the ratio
// reads "1.18x", the overhead is the absolute difference with its unit
// ("+34.3 ms"), the target "<= 1.1x" or "<= 15 ms", met "yes" or "no" (or
// "-" for a measure shown without a target).
// bench/run-all.sh collects these lines into one table.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// Exit codes of every benchmark.
constexpr int kAllMet = 0;
constexpr int kSomeMissed = 1;
constexpr int kSetupFailed = 2;

inline std::string Amount(double value, const char* unit)
{
    char text[64];
    snprintf(text, sizeof(text), "%.1f %s", value, unit);
    return text;
}

inline std::string Ratio(double ours, double reference)
{
    if (!(reference > 0) || ours < 0)
        return "n/a";
    char text[32];
    snprintf(text, sizeof(text), "%.2fx", ours / reference);
    return text;
}

inline std::string Overhead(double ours, double reference, const char* unit)
{
    char text[64];
    snprintf(text, sizeof(text), "%+.1f %s", ours - reference, unit);
    return text;
}

inline bool Row(const std::string& measure, double ours, double reference, const char* unit,
                const std::string& target, bool met)
{
    printf("row\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", measure.c_str(), Amount(ours, unit).c_str(),
           Amount(reference, unit).c_str(), Ratio(ours, reference).c_str(), Overhead(ours, reference, unit).c_str(),
           target.c_str(), met ? "yes" : "no");
    fflush(stdout);
    return met;
}

// A measure shown without a target: `why` stands in the target column and
// "-" in the met one (run-all counts only "no").
inline void InfoRow(const std::string& measure, double ours, double reference, const char* unit,
                    const std::string& why)
{
    printf("row\t%s\t%s\t%s\t%s\t%s\t%s\t-\n", measure.c_str(), Amount(ours, unit).c_str(),
           Amount(reference, unit).c_str(), Ratio(ours, reference).c_str(), Overhead(ours, reference, unit).c_str(),
           why.c_str());
    fflush(stdout);
}

// A measure whose target is a ratio to the reference: ours <= limit x reference.
// A measure that could not be taken (negative) never meets it.
inline bool RatioRow(const std::string& measure, double ours, double reference, const char* unit, double limit)
{
    char target[32];
    snprintf(target, sizeof(target), "<= %.2gx", limit);
    return Row(measure, ours, reference, unit, target, ours >= 0 && reference > 0 && ours <= limit * reference);
}

// A measure whose target is an absolute overhead over the reference:
// ours - reference <= limit (in the unit).
inline bool OverheadRow(const std::string& measure, double ours, double reference, const char* unit, double limit)
{
    char target[32];
    snprintf(target, sizeof(target), "<= %g %s", limit, unit);
    return Row(measure, ours, reference, unit, target, ours >= 0 && reference >= 0 && ours - reference <= limit);
}

// A measure with an absolute ceiling of its own (the reference is what a
// perfect run would show): ours <= limit.
inline bool CeilingRow(const std::string& measure, double ours, double reference, const char* unit, double limit)
{
    char target[32];
    snprintf(target, sizeof(target), "<= %g %s", limit, unit);
    return Row(measure, ours, reference, unit, target, ours >= 0 && ours <= limit);
}

} // namespace bench
