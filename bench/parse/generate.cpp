#include "generate.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {
namespace {

class Random {
  public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // A map coordinate as the game hands it over: a single-precision value in [0, 1).
    double coordinate() {
        return static_cast<double>(static_cast<float>(below(1 << 24)) / (1 << 24));
    }

  private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

const char* const kZones[] = {"Stormwind City",    "Elwynn Forest",    "Valdrakken",
                              "The Waking Shores", "Ohn'ahran Plains", "Dornogal",
                              "Isle of Dorn",      "Hallowfall",       "Azj-Kahet",
                              "The Ringing Deeps", "Orgrimmar",        "Durotar"};
const char* const kEvents[] = {"combat", "mount", "dismount", "flight", "death", "loot", "quest"};

class Writer {
  public:
    explicit Writer(std::FILE* file) : file_(file) {}

    void line(int depth, const std::string& text) {
        buffer_.append(static_cast<std::size_t>(depth), '\t');
        buffer_ += text;
        buffer_ += '\n';
        if (buffer_.size() > (1 << 20)) {
            flush();
        }
    }
    void field(int depth, const char* key, const std::string& value) {
        line(depth, std::string("[\"") + key + "\"] = " + value + ",");
    }
    void flush() {
        written_ += std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }
    std::size_t size() const { return written_ + buffer_.size(); }

  private:
    std::FILE* file_;
    std::string buffer_;
    std::size_t written_ = 0;
};

// The closing line of a list item, with the index comment the game writes.
std::string list_end(int index) {
    std::string out = "}, -- [";
    out += std::to_string(index);
    return out += "]";
}

std::string number(double d) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
}
std::string number(std::int64_t i) {
    return std::to_string(i);
}
std::string text(const char* s) {
    std::string out = "\"";
    for (const char* p = s; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
        }
        out += *p;
    }
    return out + "\"";
}

void write_point(Writer& w, Random& r, std::int64_t time, int index) {
    w.line(4, "{");
    w.field(5, "t", number(time));
    w.field(5, "x", number(r.coordinate()));
    w.field(5, "y", number(r.coordinate()));
    w.field(5, "mapID", number(static_cast<std::int64_t>(2200 + r.below(40))));
    if (r.below(12) == 0) {
        w.field(5, "event", text(kEvents[r.below(std::size(kEvents))]));
    }
    w.line(4, list_end(index));
}

void write_session(Writer& w, Random& r, std::int64_t start, int index) {
    const int points = 200 + static_cast<int>(r.below(400));
    const std::int64_t end = start + points * 5 + static_cast<std::int64_t>(r.below(600));
    w.line(2, "{");
    w.field(3, "startTime", number(start));
    w.field(3, "endTime", number(end));
    w.field(3, "combatLog", r.below(3) == 0 ? "true" : "false");
    w.field(3, "zone", text(kZones[r.below(std::size(kZones))]));
    w.field(3, "level", number(static_cast<std::int64_t>(60 + r.below(21))));
    w.line(3, "[\"money\"] = {");
    w.field(4, "start", number(static_cast<std::int64_t>(r.below(100000000))));
    w.field(4, "gained", number(static_cast<std::int64_t>(r.below(500000))));
    w.field(4, "spent", number(static_cast<std::int64_t>(r.below(300000))));
    w.line(3, "},");
    w.line(3, "[\"kills\"] = {");
    w.field(4, "total", number(static_cast<std::int64_t>(r.below(300))));
    w.field(4, "elite", number(static_cast<std::int64_t>(r.below(20))));
    w.line(3, "},");
    w.line(3, "[\"points\"] = {");
    std::int64_t time = start;
    for (int i = 1; i <= points; ++i) {
        time += 1 + static_cast<std::int64_t>(r.below(9));
        write_point(w, r, time, i);
    }
    w.line(3, "},");
    w.line(2, list_end(index));
}

void write_segment(Writer& w, Random& r, std::int64_t start, int index) {
    w.line(2, "{");
    w.field(
        3, "id",
        text((std::string("seg-") += std::to_string(start) + "-" + std::to_string(index)).c_str()));
    w.field(3, "t0", number(start));
    w.field(3, "t1", number(start + static_cast<std::int64_t>(60 + r.below(900))));
    w.field(3, "mapID", number(static_cast<std::int64_t>(2200 + r.below(40))));
    w.field(3, "distance", number(r.coordinate() * 5000));
    w.line(2, list_end(index));
}

}  // namespace

bool generate_stats_file(const std::string& path, std::size_t min_bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    Writer w(file);
    Random r;
    w.line(0, "");
    w.line(0, "OrvaneStatsCharDB = {");
    w.field(1, "schema", "2");
    w.line(1, "[\"character\"] = {");
    w.field(2, "guid", text("Player-1329-0A1B2C3D"));
    w.field(2, "firstName", text("Aleria"));
    w.field(2, "fullName", text("Aleria-Silvermoon"));
    w.field(2, "realm", text("Silvermoon"));
    w.field(2, "game", text("retail"));
    w.line(1, "},");
    w.line(1, "[\"sessions\"] = {");
    std::int64_t time = 1700000000;
    int sessions = 0;
    // Leave room for the segments, roughly a fortieth of the file.
    while (w.size() < min_bytes - min_bytes / 40) {
        write_session(w, r, time, ++sessions);
        time += 4000 + static_cast<std::int64_t>(r.below(80000));
    }
    w.line(1, "},");
    w.line(1, "[\"segments\"] = {");
    std::int64_t segment_time = 1700000000;
    for (int i = 1; w.size() < min_bytes; ++i) {
        write_segment(w, r, segment_time, i);
        segment_time += 600 + static_cast<std::int64_t>(r.below(3000));
    }
    w.line(1, "},");
    w.line(1, "[\"buffed\"] = {");
    w.field(2, "lastSeen", number(time));
    w.line(1, "},");
    w.line(0, "}");
    w.flush();
    return std::fclose(file) == 0;
}

}  // namespace bench
