#pragma once
// The combat-log reader: scans the game's combat logs for position events of wanted
// characters and answers, per wanted GUID, a time-ordered and thinned list of points.
//
// Reading never fails: a file that can't be opened, a read error (the rest of that file),
// a line that isn't valid UTF-8 or doesn't parse each just give no point. Every wanted
// GUID has an entry in the result, empty when nothing was found for it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sources::stats::combat_log {

// One position: Unix seconds, the instance the character was in, and the two map
// coordinates rounded to one decimal.
struct Point {
    std::int64_t time = 0;
    std::int64_t instance = 0;
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

using Points = std::map<std::string, std::vector<Point>, std::less<>>;

// Reads the files in the order given and keeps the points of the wanted GUIDs, sorted
// by time and thinned.
Points read(const std::vector<std::string>& paths, const std::vector<std::string>& wanted);

// A combat-log timestamp such as "4/21/2024 20:15:03.789-4" (month/day/year, a clock,
// an optional zone offset in hours) as Unix seconds. None when it can't be read, also
// when the arithmetic would leave the 64-bit range or a value isn't finite.
std::optional<std::int64_t> time(std::string_view text);

// Days since 1970-01-01 in the proleptic Gregorian calendar; none on 64-bit overflow.
// Months and days out of their usual range are used as they are.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month,
                                            std::int64_t day);

// v × 10 rounded half away from zero, divided by 10.
double round1(double v);

// Sorts by time (stably) and drops each point that is in the same instance as the last
// point kept, less than 15 seconds after it and less than 2.0 away from it.
void thin(std::vector<Point>& points);

// The line-by-line part of `read`, for callers that bring their own bytes. Lines are
// given without their line feed; `start_file` forgets the instance of the previous file.
class LineReader {
  public:
    explicit LineReader(const std::vector<std::string>& wanted);

    void start_file();
    void line(std::string_view raw);

    // The points taken so far, unsorted, in log order.
    const Points& points() const { return points_; }
    Points take_points();

  private:
    // Whether the event is ASCII.
    bool split(std::string_view event);
    void instance_rule();
    void position_rule(std::string_view timestamp);
    const std::string* wanted_guid(std::string_view field) const;

    std::vector<std::string> wanted_;
    std::size_t shortest_wanted_ = 0;
    std::size_t longest_wanted_ = 0;
    Points points_;
    std::optional<std::int64_t> instance_;
    std::vector<std::string_view> fields_;
    std::string unquoted_;
};

}  // namespace sources::stats::combat_log
