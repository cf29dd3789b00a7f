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

// The moment a local calendar time names (month 1 to 12), summer time by the zone's rules.
inline std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace lumora::test
