// Unix time to calendar fields: the zone table, the leap rule, known dates,
// and random times checked against the standard library's civil calendar.
#include "time/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "support/fake_platform.h"

namespace kotix {
namespace {

using testing::FakePlatform;

std::string Show(const CalendarTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{t.Year},
                unsigned{t.Month}, unsigned{t.Day}, unsigned{t.Hour}, unsigned{t.Minute},
                unsigned{t.Second});
  return text;
}

// The civil date and time of a count of seconds since 1970, from <chrono>.
std::string CivilTime(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds point{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(point);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{point - day};
  CalendarTime t;
  t.Year = static_cast<uint16_t>(int{date.year()});
  t.Month = static_cast<uint16_t>(unsigned{date.month()});
  t.Day = static_cast<uint16_t>(unsigned{date.day()});
  t.Hour = static_cast<uint16_t>(clock.hours().count());
  t.Minute = static_cast<uint16_t>(clock.minutes().count());
  t.Second = static_cast<uint16_t>(clock.seconds().count());
  return Show(t);
}

struct Zone {
  const char* name;
  int8_t hours;
};

constexpr Zone kZoneTable[] = {
    {"EST05", -5}, {"EST05EDT", -6}, {"CST06", -6},  {"CST06CDT", -7},
    {"MST07", -7}, {"MST07MDT", -8}, {"PST08", -8},  {"PST08PDT", -9},
    {"YST09", -9}, {"AST10", -10},   {"BST11", -11}, {"CET-1", 1},
    {"CET-01", 1}, {"EST-10", 10},   {"WST-8", 8},   {"WST-08", 8},
};

TEST(TimeZoneHours, EveryEntryOfTheTable) {
  for (const Zone& zone : kZoneTable) {
    FakePlatform p;
    p.SetVariable("TZ", zone.name);
    EXPECT_EQ(TimeZoneHours(p), zone.hours) << zone.name;
  }
}

TEST(TimeZoneHours, SmallLettersAreFoldedToCapitals) {
  const Zone cases[] = {
      {"est05", -5},    {"Est05", -5},    {"est05edt", -6}, {"cSt06cDt", -7},
      {"mst07mdt", -8}, {"pst08pdt", -9}, {"cet-1", 1},     {"wst-08", 8},
  };
  for (const Zone& zone : cases) {
    FakePlatform p;
    p.SetVariable("TZ", zone.name);
    EXPECT_EQ(TimeZoneHours(p), zone.hours) << zone.name;
  }
}

TEST(TimeZoneHours, ValuesOutsideTheTableGiveNoShift) {
  const char* values[] = {
      "",        "EST5",   " EST05", "EST05 ",    "GMT0", "EST",      "EST05E",
      "EST05ED", "EST005", "CET+1",  "EST05EDT0", "UTC",  "\xC5ST05",
  };
  for (const char* value : values) {
    FakePlatform p;
    p.SetVariable("TZ", value);
    EXPECT_EQ(TimeZoneHours(p), 0) << '"' << value << '"';
  }
  FakePlatform unset;
  EXPECT_EQ(TimeZoneHours(unset), 0);
}

TEST(WarnOfUnknownZone, NamesAValueOutsideTheTableAndTheFormItExpects) {
  const struct {
    const char* value;  // nullptr: unset
    bool warned;
  } cases[] = {
      {nullptr, false},           {"", false},         {"CET-1", false},
      {"est05edt", false},        {"CET-1CEST", true}, {"Europe/Berlin", true},
      {"America/New_York", true}, {"UTC", true},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    if (c.value != nullptr) p.SetVariable("TZ", c.value);
    WarnOfUnknownZone(p);
    const std::string expected =
        c.warned ? "kotix: warning: TZ=" + std::string(c.value) +
                       " is not in the zone table, so no hours are added to the times; set TZ "
                       "as in the board's AUTOEXEC.BAT, in the DOS form such as EST05, "
                       "EST05EDT, CET-1 or WST-8 (see kotix(1))\n"
                 : "";
    EXPECT_EQ(p.StandardError(), expected) << (c.value ? c.value : "unset");
  }
}

TEST(TimeZoneHours, ReadsTheEnvironmentOnEveryCall) {
  FakePlatform p;
  EXPECT_EQ(TimeZoneHours(p), 0);
  p.SetVariable("TZ", "PST08");
  EXPECT_EQ(TimeZoneHours(p), -8);
  p.SetVariable("TZ", "EST-10");
  EXPECT_EQ(TimeZoneHours(p), 10);
  p.SetVariable("TZ", "");
  EXPECT_EQ(TimeZoneHours(p), 0);
}

TEST(IsLeapYear, EveryFourthYearWithoutACenturyRule) {
  const std::pair<uint16_t, bool> cases[] = {
      {1970, false},
      {1971, false},
      {1972, true},
      {1996, true},
      {1999, false},
      {2000, true},
      {2001, false},
      {2036, true},
      {2038, false},
      // No century exception: 1900 and 2100 count as leap years too.
      {1900, true},
      {2100, true},
  };
  for (auto [year, leap] : cases) EXPECT_EQ(IsLeapYear(year), leap) << year;
}

TEST(UnixToCalendar, KnownResults) {
  struct Case {
    int32_t time;
    std::optional<const char*> tz;
    const char* expected;
  };
  const Case cases[] = {
      {1000000000, "EST05", "2001-09-08 20:46:40"},
      {0, std::nullopt, "1970-01-01 00:00:00"},
      {1000000000, std::nullopt, "2001-09-09 01:46:40"},
      {1000000000, "est05edt", "2001-09-08 19:46:40"},
      {1000000000, "CET-1", "2001-09-09 02:46:40"},
      {1000000000, "AST10", "2001-09-08 15:46:40"},
      {1000000000, "EST-10", "2001-09-09 11:46:40"},
      {951782400, std::nullopt, "2000-02-29 00:00:00"},
      {951868800, std::nullopt, "2000-03-01 00:00:00"},
      {983404800, std::nullopt, "2001-03-01 00:00:00"},
      {978307199, std::nullopt, "2000-12-31 23:59:59"},
      {2147483647, std::nullopt, "2038-01-19 03:14:07"},
      {63072000, std::nullopt, "1972-01-01 00:00:00"},
      {63158400, std::nullopt, "1972-01-02 00:00:00"},
      // Ten and eleven hours move the time by the full 36000 and 39600 seconds.
      {1000000000, "BST11", "2001-09-08 14:46:40"},
      {39600, "BST11", "1970-01-01 00:00:00"},
      {36000, "AST10", "1970-01-01 00:00:00"},
      {2147447647, "EST-10", "2038-01-19 03:14:07"},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    if (c.tz) p.SetVariable("TZ", *c.tz);
    EXPECT_EQ(Show(UnixToCalendar(p, c.time)), c.expected)
        << c.time << " TZ=" << c.tz.value_or("(unset)");
  }
}

TEST(UnixToCalendar, FollowsAChangeOfTzBetweenCalls) {
  FakePlatform p;
  p.SetVariable("TZ", "EST05");
  EXPECT_EQ(Show(UnixToCalendar(p, 1000000000)), "2001-09-08 20:46:40");
  p.SetVariable("TZ", "WST-8");
  EXPECT_EQ(Show(UnixToCalendar(p, 1000000000)), "2001-09-09 09:46:40");
}

TEST(ShiftedCalendar, ShiftsOutsideTheUnixRangeGiveTheTrueCalendarTime) {
  struct Case {
    int32_t time;
    int8_t hours;
    const char* expected;
  };
  const Case cases[] = {
      {0, -5, "1969-12-31 19:00:00"},
      {39599, -11, "1969-12-31 23:59:59"},
      {2147483647, 10, "2038-01-19 13:14:07"},
      {2147483647, 127, "2038-01-24 10:14:07"},
      {-1, 0, "1969-12-31 23:59:59"},
      {-86400, 0, "1969-12-31 00:00:00"},
      {-2147483647 - 1, 0, "1901-12-13 20:45:52"},
      {-2147483647 - 1, -128, "1901-12-08 12:45:52"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(ShiftedCalendar(c.time, c.hours)), c.expected)
        << c.time << " shifted " << int{c.hours} << " hours";
  }
}

TEST(UnixToCalendar, ShiftsPastEitherEndOfTheRangeThroughTz) {
  FakePlatform p;
  p.SetVariable("TZ", "EST05");
  EXPECT_EQ(Show(UnixToCalendar(p, 0)), "1969-12-31 19:00:00");
  p.SetVariable("TZ", "EST-10");
  EXPECT_EQ(Show(UnixToCalendar(p, 2147483647)), "2038-01-19 13:14:07");
}

// The first and last second of every day that a shifted value can reach,
// from December 1901 to January 2038: every month start, year start and
// four-year boundary is among them.
TEST(ShiftedCalendar, EveryDayBoundaryMatchesTheCivilCalendar) {
  constexpr int64_t first = int64_t{-2147483647 - 1} - 128 * 3600;
  constexpr int64_t last = int64_t{2147483647} + 127 * 3600;
  int failures = 0;
  for (int64_t day = first / 86400 - 1; day * 86400 <= last && failures < 10; ++day) {
    for (int64_t second : {day * 86400, day * 86400 + 86399}) {
      if (second < first || second > last) continue;
      // Any split into a 32-bit time and an hour shift names the same moment;
      // the shift varies from day to day, and the ends of the range need the
      // largest ones.
      int8_t hours = static_cast<int8_t>(day % 23 - 11);
      if (second - hours * 3600 < INT32_MIN) hours = -128;
      if (second - hours * 3600 > INT32_MAX) hours = 127;
      const int64_t time = second - int64_t{hours} * 3600;
      const std::string got = Show(ShiftedCalendar(static_cast<int32_t>(time), hours));
      if (got != CivilTime(second)) {
        ADD_FAILURE() << second << ": " << got << " != " << CivilTime(second);
        ++failures;
      }
    }
  }
}

TEST(UnixToCalendar, RandomTimesInEveryZoneMatchTheCivilCalendar) {
  std::mt19937 random(19700101);
  std::uniform_int_distribution<int32_t> times(0, 2147483647);
  for (const Zone& zone : kZoneTable) {
    FakePlatform p;
    p.SetVariable("TZ", zone.name);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
      const int32_t time = times(random);
      const std::string expected = CivilTime(int64_t{time} + zone.hours * 3600);
      const std::string got = Show(UnixToCalendar(p, time));
      if (got != expected) {
        ADD_FAILURE() << zone.name << " " << time << ": " << got << " != " << expected;
        ++failures;
      }
    }
  }
}

TEST(TodayDayOfMonth, ReadsTheSystemDateOnEveryCall) {
  FakePlatform p;
  p.SetDate({2026, 12, 22, 2});
  EXPECT_EQ(TodayDayOfMonth(p), 22);
  p.SetDate({2027, 1, 3, 0});
  EXPECT_EQ(TodayDayOfMonth(p), 3);
  p.SetDate({2028, 2, 29, 2});
  EXPECT_EQ(TodayDayOfMonth(p), 29);
}

}  // namespace
}  // namespace kotix
