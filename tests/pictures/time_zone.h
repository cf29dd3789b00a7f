// Sets the process's time zone (TZ) for the life of the object and puts back what was there.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace lumora::test {

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        saved_ = tz ? tz : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    bool had_ = false;
    std::string saved_;
};

// A zone with summer time that needs no time zone files.
inline constexpr const char* kSummerTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// A capture date text as raw files carry it, and the local calendar time it names.
struct LocalDate {
    const char* text;
    int year, month, day, hour, minute, second;  // month 1 to 12

    // The moment it names, summer time by the zone's rules.
    std::time_t Moment() const {
        std::tm t{};
        t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
        t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
        t.tm_isdst = -1;
        return std::mktime(&t);
    }
};

// In summer time and in winter time under kSummerTimeZone, and about the autumn change.
inline constexpr LocalDate kSummerAndWinterDates[] = {
    {"2001:06:15 14:30:05", 2001, 6, 15, 14, 30, 5},
    {"2002:01:15 10:04:59", 2002, 1, 15, 10, 4, 59},
    {"2003:10:25 23:59:00", 2003, 10, 25, 23, 59, 0},  // the last whole day of summer time
    {"2003:10:27 00:00:30", 2003, 10, 27, 0, 0, 30},   // the first of winter time
};

}  // namespace lumora::test
