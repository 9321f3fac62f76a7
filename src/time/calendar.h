// Telegard's Unix times as calendar fields in local time, where local time is
// a fixed offset chosen by the TZ variable from a table of zone names.
#pragma once

#include <cstdint>
#include <string>

namespace kotix {

class Platform;

struct CalendarTime {
  uint16_t Year = 1970;
  uint16_t Month = 1;
  uint16_t Day = 1;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  bool operator==(const CalendarTime&) const = default;
};

constexpr int32_t SecondsPerYear = 31536000;
constexpr int32_t SecondsPerLeapYear = 31622400;
constexpr int32_t SecondsPerDay = 86400;
constexpr uint16_t SecondsPerHour = 3600;
constexpr uint8_t SecondsPerMinute = 60;

// The hours that the zone named by TZ adds to a Unix time; 0 for any value
// that is not in the table. Reads the environment on every call.
int8_t TimeZoneHours(Platform& platform);
// The same for a TZ value given (unset counts as empty).
int8_t ZoneHours(std::string value);
// Tells the sysop, on standard error, when TZ is set to a value that the zone
// table does not hold (such as a Linux zone name), since it then adds none.
void WarnOfUnknownZone(Platform& platform);

bool IsLeapYear(uint16_t year);

// The calendar fields of `time` shifted by `hours`. A shifted value before
// 1970 or after 2038-01-19 03:14:07 gives the true calendar time of that value.
// Reads no environment, so a loop over many times can look the zone up once.
CalendarTime ShiftedCalendar(int32_t time, int8_t hours);

// The calendar fields of `time` in the local time of TZ.
CalendarTime UnixToCalendar(Platform& platform, int32_t time);

// Today's day of the month from the system date, read anew on every call.
uint16_t TodayDayOfMonth(Platform& platform);

}  // namespace kotix
