/*
 * Writes large, reproducible test files in a Lua-style saved-variables table syntax, in one of
 * three shapes: a character's stats, account-wide guild and fishing data, or a generic addon's
 * nested options. `generate` picks the shape's writer and hands it a fresh `Random` and a `Writer`
 * over the opened file. Each writer emits tables through `Writer::table` and `Writer::line`, and
 * compares `Writer::size` against the requested minimum between items to decide when to stop.
 * Every value comes from one xorshift generator with a fixed start state, so the same shape and
 * minimum always give the same bytes, provided the order of random draws is unchanged.
 */
#include "generate.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace bench {
namespace {

// Xorshift generator: each `next` applies the shifts 13, 7 and 17 to the 64-bit state. Every
// helper goes through `next`, so adding or reordering a draw anywhere changes all output after it.
class Random {
  public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Result is in [0, n), by modulo of the next raw value.
    std::int64_t below(std::uint64_t n) { return static_cast<std::int64_t>(next() % n); }
    bool one_in(std::uint64_t n) { return next() % n == 0; }
    // A map coordinate as the game hands it over: a single-precision value in [0, 1).
    double coordinate() {
        // Draws an integer in [0, 2^24) and divides it as a float, so the value is exactly
        // representable in single precision; for example, 8388608 gives 0.5.
        return static_cast<double>(static_cast<float>(below(1 << 24)) / (1 << 24));
    }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[next() % N];
    }

  private:
    // Fixed nonzero start state; each generate call builds a new Random, so each run starts from
    // here.
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Numbers as the game writes them: integers in full, others with 14 significant digits.
std::string number(double d) {
    char buffer[32];
    // "%.14g" prints 0.5 as "0.5" and 1.0/3 as "0.33333333333333". Integral doubles print without
    // a fraction unless they need more than 14 digits.
    const int n = std::snprintf(buffer, sizeof buffer, "%.14g", d);
    return std::string(buffer, static_cast<std::size_t>(n));
}
std::string number(std::int64_t i) {
    return std::to_string(i);
}
std::string number(int i) {
    return std::to_string(i);
}
// Quotes a string, escaping only double quotes, backslashes and newlines; tabs and multibyte UTF-8
// pass through unchanged.
std::string text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}
// Bracketed string key, e.g. key("t") gives ["t"].
std::string key(std::string_view name) {
    return "[" + text(name) + "]";
}

// Buffers output and writes it to the file once the buffer passes 1 MiB, so many short `line`
// calls don't each reach stdio.
class Writer {
  public:
    explicit Writer(std::FILE* file) : file_(file) {}

    void line(int depth, std::string_view text) {
        buffer_.append(static_cast<std::size_t>(depth), '\t');
        buffer_ += text;
        buffer_ += '\n';
        // The check runs after appending, so a flush writes somewhat more than 1 MiB.
        if (buffer_.size() > (1 << 20)) {
            flush();
        }
    }
    void field(int depth, std::string_view name, const std::string& value) {
        line(depth, key(name) + " = " + value + ",");
    }
    // "{" ... "}," around what `body` writes one level deeper; a list item gets "-- [n]".
    void table(int depth, const std::string& head, const std::function<void()>& body,
               int list_index = 0) {
        line(depth, head + "{");
        body();
        std::string end = depth == 0 ? "}" : "},";
        if (list_index > 0) {
            end += " -- [" + std::to_string(list_index) + "]";
        }
        line(depth, end);
    }
    void flush() {
        // written_ adds what fwrite reports, so `size` counts the bytes that actually reached the
        // stream plus the bytes still buffered.
        written_ += std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }
    // The writers' stop conditions use this value, which includes unflushed bytes, so it grows
    // with every line.
    std::size_t size() const { return written_ + buffer_.size(); }

  private:
    std::FILE* file_;
    std::string buffer_;
    std::size_t written_ = 0;
};

const char* const kZones[] = {"Stormwind City",    "Elwynn Forest",    "Valdrakken",
                              "The Waking Shores", "Ohn'ahran Plains", "Dornogal",
                              "Isle of Dorn",      "Hallowfall",       "Azj-Kahet",
                              "The Ringing Deeps", "Orgrimmar",        "Durotar"};
const char* const kEvents[] = {"combat", "mount", "dismount", "flight", "death", "loot", "quest"};

// One point of a session: one field a line, or the whole table on one line.
void write_point(Writer& w, Random& r, std::int64_t time, int index, bool one_line) {
    // Braced-list elements are evaluated left to right, so the draws for t, x, y, mapID and speed
    // always happen in this order.
    const std::string fields[] = {
        key("t") + " = " + number(time),
        key("x") + " = " + number(r.coordinate()),
        key("y") + " = " + number(r.coordinate()),
        key("mapID") + " = " + number(2200 + r.below(40)),
        key("speed") + " = " + number(static_cast<double>(r.below(1 << 20)) / 3.7),
    };
    // Both the event chance and the event name are drawn for every point, even when no event is
    // written, so each point uses the same number of draws.
    const bool event = r.one_in(12);
    const std::string event_field = key("event") + " = " + text(r.pick(kEvents));
    if (one_line) {
        std::string all = "{ ";
        for (const std::string& f : fields) {
            all += f + ", ";
        }
        if (event) {
            all += event_field + ", ";
        }
        // The single-line form ends with a ", }" separator, followed by the same "-- [n]" marker
        // that `table` adds.
        w.line(4, all + "}, -- [" + std::to_string(index) + "]");
        return;
    }
    w.table(
        4, "",
        [&] {
            for (const std::string& f : fields) {
                w.line(5, f + ",");
            }
            if (event) {
                w.line(5, event_field + ",");
            }
        },
        index);
}

void write_session(Writer& w, Random& r, std::int64_t start, int index) {
    // Each session has 200 to 599 points. Even-numbered sessions write each point on one line, and
    // odd-numbered ones write one field per line, so files contain both layouts.
    const int points = 200 + static_cast<int>(r.below(400));
    const bool one_line = index % 2 == 0;
    w.table(
        2, "",
        [&] {
            w.field(3, "startTime", number(start));
            // endTime is the start plus 5 seconds a point plus up to 599 seconds. Points actually
            // advance 1 to 9 seconds each, so the last point can fall after endTime.
            w.field(3, "endTime", number(start + points * 5 + r.below(600)));
            w.field(3, "combatLog", r.one_in(3) ? "true" : "false");
            w.field(3, "zone", text(r.pick(kZones)));
            w.field(3, "level", number(60 + r.below(21)));
            w.field(3, "xpRate", number(static_cast<double>(r.below(100000000)) / 7.0));
            w.table(3, key("money") + " = ", [&] {
                w.field(4, "start", number(r.below(100000000)));
                w.field(4, "gained", number(r.below(500000)));
                w.field(4, "spent", number(r.below(300000)));
            });
            w.table(3, key("points") + " = ", [&] {
                std::int64_t time = start;
                for (int i = 1; i <= points; ++i) {
                    // Timestamps within a session strictly increase.
                    time += 1 + r.below(9);
                    write_point(w, r, time, i, one_line);
                }
            });
        },
        index);
}

void write_stats(Writer& w, Random& r, std::size_t min_bytes) {
    w.table(0, "OrvaneStatsCharDB = ", [&] {
        w.field(1, "schema", "2");
        w.table(1, key("character") + " = ", [&] {
            w.field(2, "guid", text("Player-1329-0A1B2C3D"));
            w.field(2, "fullName", text("Aleria-Silvermoon"));
            w.field(2, "realm", text("Silvermoon"));
            w.field(2, "game", text("retail"));
        });
        w.table(1, key("sessions") + " = ", [&] {
            std::int64_t time = 1700000000;
            // Sessions stop once the size reaches min_bytes minus one fortieth of it (39 MB for a
            // 40 MB request), which leaves room for the segments list. The check runs before each
            // session, so the last session can go past this mark.
            for (int i = 1; w.size() < min_bytes - min_bytes / 40; ++i) {
                write_session(w, r, time, i);
                time += 4000 + r.below(80000);
            }
        });
        w.table(1, key("segments") + " = ", [&] {
            std::int64_t time = 1700000000;
            // Segments continue until the full minimum is reached; the closing braces then add
            // more, so the file is at least min_bytes long.
            for (int i = 1; w.size() < min_bytes; ++i) {
                w.table(
                    2, "",
                    [&] {
                        w.field(3, "id",
                                text("seg-" + std::to_string(time) + "-" + std::to_string(i)));
                        w.field(3, "t0", number(time));
                        w.field(3, "distance", number(r.coordinate() * 5000));
                    },
                    i);
                time += 600 + r.below(3000);
            }
        });
    });
}

// Words in several scripts and with accents, so names contain multibyte UTF-8 sequences.
const char* const kRecipeWords[] = {
    "Flask", "of",     "the",    "Alchemist", "Épée",   "de",     "flammes",  "Клинок",
    "бури",  "炎の剣", "Zauber", "Glück",     "Æther",  "Potion", "Tempered", "Ring",
    "Ōkami", "Ярость", "Crème",  "brûlée",    "치유의", "물약",   "Ωmega"};
const char* const kPools[] = {"Floating Debris",       "Oily Blackmouth School",
                              "Calm Surfacing Ripple", "Bloody Perch Swarm",
                              "River Bass Pool",       ""};
const char* const kRanks[] = {"Guild Master", "Officer", "Veteran", "Member", "Initiate"};

std::string recipe_name(Random& r) {
    std::string name = r.pick(kRecipeWords);
    // One word plus 1 to 4 more, giving names of 2 to 5 words.
    for (int words = 1 + static_cast<int>(r.below(4)); words > 0; --words) {
        name += ' ';
        name += r.pick(kRecipeWords);
    }
    return name;
}

std::string player_guid(Random& r) {
    char id[9];
    // Eight uppercase hex digits from a value below 2^32. The realm part is 1000 to 3999, e.g.
    // "Player-1234-00A1B2C3".
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(r.below(1ULL << 32)));
    return std::string("Player-") + std::to_string(1000 + r.below(3000)) + "-" + id;
}

void write_guild_character(Writer& w, Random& r, const std::string& guid) {
    w.table(2, key(guid) + " = ", [&] {
        w.table(3, key("character") + " = ", [&] {
            w.field(4, "guid", text(guid));
            w.field(4, "firstName", text("Ælfwyn"));
            w.field(4, "fullName", text("Ælfwyn-Argent Dawn"));
            w.field(4, "realm", text("Argent Dawn"));
            w.field(4, "game", text("retail"));
            w.field(4, "class", text("PRIEST"));
            w.field(4, "race", text("Dwarf"));
            w.field(4, "faction", text("Alliance"));
            w.field(4, "level", number(70 + r.below(11)));
            w.field(4, "updated", number(1700000000 + r.below(30000000)));
        });
        w.field(3, "updated", number(1700000000 + r.below(30000000)));
        w.table(3, key("recipes") + " = ", [&] {
            // Two professions with numeric keys from 164 to 763. Each has 150 to 449 recipes, with
            // ids that rise by 1 to 40 per entry and so stay ascending and unique within a
            // profession.
            for (int profession = 0; profession < 2; ++profession) {
                w.table(4, "[" + number(164 + r.below(600)) + "] = ", [&] {
                    std::int64_t recipe = 2000 + r.below(400000);
                    for (int i = 0, n = 150 + static_cast<int>(r.below(300)); i < n; ++i) {
                        recipe += 1 + r.below(40);
                        w.line(5, "[" + number(recipe) + "] = " + text(recipe_name(r)) + ",");
                    }
                });
            }
        });
        w.table(3, key("categories") + " = ", [&] {
            w.table(4, "[" + number(164) + "] = ", [&] {
                for (int i = 0; i < 40; ++i) {
                    w.line(5, "[" + number(3000 + i * 17) + "] = " + text(recipe_name(r)) + ",");
                }
            });
        });
        w.table(3, key("guild") + " = ", [&] {
            w.field(4, "name", text("Les Chevaliers d'Azeroth"));
            w.field(4, "rank", text(r.pick(kRanks)));
            w.field(4, "rankIndex", number(r.below(5)));
            w.field(4, "canEditInfo", r.one_in(4) ? "true" : "false");
            w.table(4, key("roster") + " = ", [&] {
                w.field(5, "t", number(1700000000 + r.below(30000000)));
                w.table(5, key("members") + " = ", [&] {
                    // 300 roster entries as an implicit list, each marked with its 1-based
                    // position.
                    for (int i = 1; i <= 300; ++i) {
                        w.line(6, text(std::string(r.pick(kRecipeWords)) + "-" +
                                       std::to_string(r.below(100000))) +
                                      ", -- [" + std::to_string(i) + "]");
                    }
                });
            });
        });
    });
}

void write_catch(Writer& w, Random& r, int id) {
    w.table(
        4, "",
        [&] {
            w.field(5, "id", number(id));
            w.field(5, "time", number(1700000000 + r.below(30000000)));
            w.field(5, "itemID", number(190000 + r.below(30000)));
            w.field(5, "quantity", number(1 + r.below(5)));
            w.field(5, "mapID", number(2200 + r.below(40)));
            w.field(5, "pool", text(r.pick(kPools)));
            w.field(5, "subzone", text(r.pick(kZones)));
            w.field(5, "zone", text(r.pick(kZones)));
            w.field(5, "lure", text(recipe_name(r)));
            w.field(5, "x", number(r.coordinate()));
            w.field(5, "y", number(r.coordinate()));
        },
        id);
}

void write_account(Writer& w, Random& r, std::size_t min_bytes) {
    w.table(0, "OrvaneGuildDB = ", [&] {
        w.field(1, "schema", "3");
        w.field(1, "addonVersion", text("3.4.1"));
        w.table(1, key("characters") + " = ", [&] {
            // Guild characters fill the first half of the requested size. Fishing characters then
            // run up to the full size.
            while (w.size() < min_bytes / 2) {
                write_guild_character(w, r, player_guid(r));
            }
        });
    });
    w.table(0, "OrvaneFishingDB = ", [&] {
        w.field(1, "schema", "5");
        w.table(1, key("characters") + " = ", [&] {
            // The size is checked only between characters, and each one writes 5000 catches, so
            // the file can go well past min_bytes.
            while (w.size() < min_bytes) {
                w.table(2, key(player_guid(r)) + " = ", [&] {
                    w.field(3, "name", text("Ysolde"));
                    w.field(3, "realm", text("Argent Dawn"));
                    w.field(3, "nextCatchID", number(5001));
                    w.table(3, key("catches") + " = ", [&] {
                        for (int id = 1; id <= 5000; ++id) {
                            write_catch(w, r, id);
                        }
                    });
                });
            }
        });
    });
}

// A generic addon's saved options: profiles nested several levels deep, names that are
// mostly distinct, keys of every kind, notes with escapes and long brackets, comments.
void write_options(Writer& w, Random& r, int depth, int& serial) {
    const int fields = 3 + static_cast<int>(r.below(8));
    for (int i = 0; i < fields; ++i) {
        ++serial;
        // At depth 9 and beyond, kinds 0 and 1 (nested tables) can't be drawn, which bounds the
        // recursion.
        const std::int64_t kind = depth < 9 ? r.below(12) : 2 + r.below(10);
        const std::string name =
            "option_" + std::to_string(serial % 50000) + "_" + std::to_string(r.below(1000));
        if (kind < 2) {
            const std::string head =
                kind == 0 ? key(name) + " = " : "[" + number(r.below(100000)) + "] = ";
            w.table(depth, head, [&] { write_options(w, r, depth + 1, serial); });
        } else if (kind < 4) {
            // Float keys and values, e.g. 12345 / 8.0 gives the key "[1543.125]".
            w.line(depth, "[" + number(static_cast<double>(r.below(1000000)) / 8.0) +
                              "] = " + number(static_cast<double>(r.below(1 << 30)) / 3.0) + ",");
        } else if (kind < 6) {
            // Negative and positive integer keys, holding true or nil.
            w.line(depth, "[" + number(r.below(100000) - 50000) +
                              "] = " + (r.one_in(2) ? "true" : "nil") + ",");
        } else if (kind < 7) {
            w.field(depth, name,
                    text("Line one of a note \"quoted\"\nand a path C:\\Games\\World of Warcraft"
                         "\\_retail_ with ünïcödé, tab\tend"));
        } else if (kind < 8) {
            // The level-2 long bracket lets "[[kept]]" and "]]" appear inside the string. Its
            // continuation lines are written at depth 0 because any indentation would become part
            // of the string's content.
            w.line(depth, key(name) + " = [==[Macro text, [[kept]] as written:");
            w.line(0, "/cast [@mouseover,help,nodead][] Flash Heal");
            w.line(0, "/say \"Healing!\" -- not a comment here]==],");
        } else if (kind < 9) {
            w.line(depth, "-- " + name + " was renamed in 2.1; kept for older profiles");
            // The block comment contains an embedded newline inside a single `line` call; the tabs
            // before "]]" indent its closing line.
            w.line(depth, "--[[ " + name + " = { disabled = true },\n" +
                              std::string(static_cast<std::size_t>(depth), '\t') + "]]");
        } else if (kind < 10) {
            // Bare identifier key without brackets or quotes.
            w.line(depth, name + " = " + number(r.below(1000000)) + ",");
        } else if (kind < 11) {
            // Array-style item; the marker counts fields within this call, not list items.
            w.line(depth, "\"" + name + "\", -- [" + std::to_string(i + 1) + "]");
        } else {
            w.field(depth, name, text(recipe_name(r)));
        }
    }
}

void write_addon(Writer& w, Random& r, std::size_t min_bytes) {
    w.line(0, "-- Saved options of a generic addon");
    int serial = 0;
    // Each profile holds 40 sections and is written whole before the size is checked again.
    for (int profile = 1; w.size() < min_bytes; ++profile) {
        w.table(0, "AddonProfile" + std::to_string(profile) + " = ", [&] {
            for (int i = 0; i < 40; ++i) {
                w.table(1, key("section" + std::to_string(i)) + " = ",
                        [&] { write_options(w, r, 2, serial); });
            }
        });
    }
}

}  // namespace

// The same three names that `generate` accepts.
std::vector<std::string_view> shapes() {
    return {"stats", "account", "addon"};
}

bool generate(std::string_view shape, const std::string& path, std::size_t min_bytes) {
    using WriteShape = void (*)(Writer&, Random&, std::size_t);
    WriteShape write = shape == "stats"     ? write_stats
                       : shape == "account" ? write_account
                       : shape == "addon"   ? write_addon
                                            : nullptr;
    // An unknown shape returns false before any file is opened or created.
    if (write == nullptr) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    Writer w(file);
    Random r;
    write(w, r, min_bytes);
    // Flushes the last partial buffer before closing. The result reports only whether fclose
    // succeeds.
    w.flush();
    return std::fclose(file) == 0;
}

}  // namespace bench
