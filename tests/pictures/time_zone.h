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

}  // namespace lumora::test
