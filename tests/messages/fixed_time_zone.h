#pragma once
// Dates in these tests are shown in UTC: ICU takes its default time zone from TZ once,
// at its first use, so TZ is set while the program starts (before any test runs).

#include <cstdlib>

namespace quorvel_test {

inline const bool kTimeZoneIsUtc = setenv("TZ", "UTC", 1) == 0;

}  // namespace quorvel_test
