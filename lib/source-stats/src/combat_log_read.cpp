// Reading combat-log files through a large buffer, and the thinning of the points.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "source-stats/combat_log.h"

namespace sources::stats::combat_log {
namespace {

constexpr std::size_t kReadSize = 1 << 20;
// A line longer than this can't be a combat-log event; it is passed over so that one
// corrupt file can't make the reader hold the whole file in memory.
constexpr std::size_t kLongestLine = 64 << 20;

// Only a regular file is read: a named pipe could block and a device never end. Opening
// doesn't wait for a pipe's writer.
class File {
  public:
    explicit File(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0)
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~File() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return fd_ >= 0; }

    // Bytes read, 0 at the end, -1 on a read error.
    ssize_t read(char* into, std::size_t size) {
        while (true) {
            ssize_t n = ::read(fd_, into, size);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

  private:
    int fd_;
};

void read_file(File& file, LineReader& reader) {
    std::vector<char> buffer(kReadSize);
    std::size_t held = 0;        // bytes of an unfinished line at the buffer's start
    bool skipping_line = false;  // inside a line longer than kLongestLine
    while (true) {
        if (buffer.size() - held < kReadSize / 2) {
            if (buffer.size() >= kLongestLine) {
                skipping_line = true;
                held = 0;
            } else {
                buffer.resize(buffer.size() * 2);
            }
        }
        ssize_t n = file.read(buffer.data() + held, buffer.size() - held);
        if (n < 0)
            return;
        if (n == 0) {
            if (held > 0 && !skipping_line)
                reader.line({buffer.data(), held});
            return;
        }
        const char* start = buffer.data();
        const char* search = buffer.data() + held;  // the held bytes hold no line feed
        const char* end = search + n;
        while (const void* found =
                   std::memchr(search, '\n', static_cast<std::size_t>(end - search))) {
            const char* feed = static_cast<const char*>(found);
            if (skipping_line) {
                skipping_line = false;
            } else {
                reader.line({start, static_cast<std::size_t>(feed - start)});
            }
            start = search = feed + 1;
        }
        held = static_cast<std::size_t>(end - start);
        if (skipping_line) {
            held = 0;
        } else if (held > 0 && start != buffer.data()) {
            std::memmove(buffer.data(), start, held);
        }
        if (held <= kReadSize / 2 && buffer.size() > kReadSize) {
            buffer.resize(kReadSize);
            buffer.shrink_to_fit();
        }
    }
}

// NaN when a coordinate isn't a number; NaN compares below every threshold.
double distance(const Point& a, const Point& b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// A stable sort by time: equal times keep the order of the files and lines they came
// from. Logs are mostly in order already, so that case costs one pass.
void sort_by_time(std::vector<Point>& points) {
    auto earlier = [](const Point& a, const Point& b) { return a.time < b.time; };
    if (std::is_sorted(points.begin(), points.end(), earlier))
        return;
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return points[a].time != points[b].time ? points[a].time < points[b].time : a < b;
    });
    std::vector<Point> sorted;
    sorted.reserve(points.size());
    for (std::size_t i : order)
        sorted.push_back(points[i]);
    points = std::move(sorted);
}

}  // namespace

Points read(const std::vector<std::string>& paths, const std::vector<std::string>& wanted) {
    LineReader reader(wanted);
    for (const auto& path : paths) {
        File file(path);
        if (!file.is_open())
            continue;
        reader.start_file();
        read_file(file, reader);
    }
    Points points = reader.take_points();
    for (auto& [guid, list] : points)
        thin(list);
    return points;
}

void thin(std::vector<Point>& points) {
    sort_by_time(points);
    if (points.empty())
        return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point& last = points[kept - 1];
        const Point& next = points[i];
        bool keep = next.instance != last.instance ||
                    static_cast<__int128>(next.time) - last.time >= 15 ||
                    distance(last, next) >= 2.0;
        if (keep)
            points[kept++] = next;
    }
    points.resize(kept);
}

}  // namespace sources::stats::combat_log
