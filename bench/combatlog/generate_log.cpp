/*
 * Writes synthetic combat logs in two shapes, each at least a requested size, and supplies the
 * fixed list of player GUIDs that both shapes use. Each event is built field by field in a Writer,
 * which holds one line until end writes it with CR LF and returns its length. The generators add
 * up these lengths and stop once the total reaches the requested byte count, so the file
 * overshoots by at most the last event's lines. Both generators draw from a fixed-seed mt19937_64,
 * so a given size gives the same file on every run, and a larger size extends the same sequence of
 * lines.
 */
#include "generate_log.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <random>

namespace bench {
namespace {

// Several names, creatures and spells hold commas, apostrophes or non-ASCII letters inside their
// quoted fields, so a reader that split on every comma would misplace every field after them.
const char* const kNames[] = {"Ayla-Silvermoon",   "Brannoc-Kazzak",     "Zoë-Draenor",
                              "Ælfwyn-Silvermoon", "Korrin-Ravencrest",  "Mirel-Kazzak",
                              "Tharos-Draenor",    "Ysolde-Argent Dawn", "Quill-Ravencrest",
                              "Vashti-Kazzak"};
const char* const kCreatures[] = {"Boss, the Big",      "Nerubian Spinner", "Lord Vexx, Devourer",
                                  "Skittering Swarmer", "Ancient Guardian", "Ka'reth, the Hollow"};
const char* const kSpells[] = {"Fire, Ball", "Frostbolt",    "Shadow Word: Pain",
                               "Moonfire",   "Rend, Tear",   "Flash of Light",
                               "Chaos Bolt", "Mortal Strike"};

class Writer {
  public:
    // Reserves room for a typical event line up front, so appending fields rarely has to regrow
    // the string.
    explicit Writer(std::FILE* file) : file_(file) { line_.reserve(512); }

    Writer& text(std::string_view s) {
        line_.append(s);
        return *this;
    }
    Writer& number(std::int64_t v) {
        // 24 bytes hold any int64 in decimal, which takes at most 20 characters with the sign.
        char buffer[24];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
        line_.append(buffer, end);
        return *this;
    }
    Writer& decimal(double v) {
        char buffer[32];
        // Fixed notation with two decimal places, so -1234.5 is written as "-1234.50".
        auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
        line_.append(buffer, end);
        return *this;
    }
    Writer& field() {
        line_.push_back(',');
        return *this;
    }
    Writer& quoted(std::string_view s) {
        line_.push_back('"');
        line_.append(s);
        line_.push_back('"');
        return *this;
    }
    // Ends the line; the game writes CR LF.
    std::uint64_t end() {
        line_.append("\r\n");
        std::fwrite(line_.data(), 1, line_.size(), file_);
        // The returned size counts the CR LF and is what the generators add to their running
        // total.
        std::uint64_t written = line_.size();
        line_.clear();
        return written;
    }

  private:
    std::FILE* file_;
    std::string line_;
};

struct Clock {
    std::int64_t millis = 0;  // since the session began

    void stamp(Writer& w) const {
        // Moves millis onto a clock that starts at 20:15:00 and carries whole days into the day
        // number. For millis 14,000,000 the seconds are 72,900 + 14,000 = 86,900, which gives day
        // 22 and then 0:08:20 from the remaining 500 seconds.
        std::int64_t seconds = 20 * 3600 + 15 * 60 + millis / 1000;
        std::int64_t day = 21 + seconds / 86400;
        seconds %= 86400;
        w.text("4/").number(day).text("/2024 ").number(seconds / 3600).text(":");
        two_digits(w, seconds / 60 % 60).text(":");
        two_digits(w, seconds % 60).text(".");
        std::int64_t ms = millis % 1000;
        // Milliseconds are zero-padded to three digits, so 7 becomes "007" and 45 becomes "045".
        w.text(ms < 100 ? (ms < 10 ? "00" : "0") : "").number(ms).text("-4  ");
    }

    // Used for minutes and seconds only; hours are written without padding.
    static Writer& two_digits(Writer& w, std::int64_t v) {
        if (v < 10)
            w.text("0");
        return w.number(v);
    }
};

// Writes spawn as exactly ten upper-case hex digits with the least significant digit last, so 255
// gives "00000000FF" and any bits above the fortieth are dropped.
std::string creature_guid(std::int64_t instance, std::int64_t npc, std::int64_t spawn) {
    static const char hex[] = "0123456789ABCDEF";
    std::string spawn_hex(10, '0');
    for (int i = 9; i >= 0; --i, spawn >>= 4)
        spawn_hex[i] = hex[spawn & 15];
    return "Creature-0-3892-" + std::to_string(instance) + "-12345-" + std::to_string(npc) + "-" +
           spawn_hex;
}

// The advanced unit fields: owner, health, powers, armour and so on, then y, x, the
// map's zero and the item level.
void advanced(Writer& w, std::mt19937_64& random, const std::string& unit, double x, double y) {
    // Draws eleven values from random (the health and ten others), which advances the caller's
    // sequence by that many on every call.
    w.field().text(unit).field().text("0000000000000000");
    // Current health ranges from 200,000 to 599,999 against a fixed maximum of 600,000.
    w.field().number(200000 + static_cast<std::int64_t>(random() % 400000)).field().number(600000);
    for (int i = 0; i < 10; ++i)
        w.field().number(static_cast<std::int64_t>(random() % 5000));
    w.field().decimal(y).field().decimal(x).field().text("0").field().number(615);
}

}  // namespace

// Builds forty GUIDs by printing a base plus i times 7919 as eight upper-case hex digits. The list
// is identical on every call, which lets the guids command print GUIDs that actually appear in a
// generated log.
std::vector<std::string> player_guids() {
    std::vector<std::string> guids;
    for (int i = 0; i < 40; ++i) {
        char id[9];
        std::snprintf(id, sizeof id, "%08X", 0x0A1B2C00 + i * 7919);
        guids.push_back(std::string("Player-1329-") + id);
    }
    return guids;
}

bool generate_log(const std::string& path, std::uint64_t bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file)
        return false;
    // A 1 MiB fully buffered stream, so the many small fwrite calls reach the file in large
    // writes.
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
    Writer w(file.get());
    // With a fixed seed, the same bytes argument always produces the same file.
    std::mt19937_64 random(20240421);
    auto players = player_guids();
    // Per-player positions start at the origin and then move by a random walk.
    std::vector<double> px(players.size(), 0), py(players.size(), 0);
    Clock clock;
    std::int64_t instance = 2549;
    std::uint64_t written = 0;
    std::uint64_t lines = 0;

    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // The loop ends as soon as written reaches bytes, so a request of 0 writes an empty file and
    // still returns true.
    while (written < bytes) {
        // Each line advances the clock by 1 to 9 ms.
        clock.millis += 1 + static_cast<std::int64_t>(random() % 9);
        ++lines;
        if (lines % 250000 == 1) {
            instance = 2500 + static_cast<std::int64_t>(random() % 200);
            clock.stamp(w);
            w.text("ZONE_CHANGE,").number(instance).field().quoted("Nerub-ar Palace, Lower");
            written += w.field().number(16).end();
            clock.stamp(w);
            w.text("MAP_CHANGE,").number(2291).field().quoted("Palace, the Hollow");
            written += w.text(",4200.0,-3100.0,980.0,-1500.0").end();
            continue;
        }
        std::size_t p = pick(players.size());
        // Each axis moves by a step from -1.00 to +0.99 in hundredths.
        px[p] += static_cast<double>(random() % 200) / 100.0 - 1.0;
        py[p] += static_cast<double>(random() % 200) / 100.0 - 1.0;
        // NPC ids run from 200,000 to 200,039, and the spawn part cycles from 0 to 96 with the
        // line count.
        std::string creature =
            creature_guid(instance, 200000 + static_cast<std::int64_t>(pick(40)), lines % 97);
        // Names repeat every ten players, so GUIDs 0 and 10 share a name.
        const char* name = kNames[p % std::size(kNames)];
        const char* foe = kCreatures[pick(std::size(kCreatures))];
        const char* spell = kSpells[pick(std::size(kSpells))];
        // kind splits events by percentage: 0–44 is player SPELL_DAMAGE, 45–54 cast success, 55–64
        // creature swing, 65–74 creature SPELL_DAMAGE, 75–94 aura applied and 95–99 unit died.
        std::size_t kind = pick(100);
        clock.stamp(w);
        if (kind < 55) {
            // A player's spell on a creature, with the player's position.
            w.text(kind < 45 ? "SPELL_DAMAGE," : "SPELL_CAST_SUCCESS,").text(players[p]).field();
            w.quoted(name).text(",0x511,0x0,").text(creature).field().quoted(foe);
            w.text(",0x10a48,0x0,").number(100000 + static_cast<std::int64_t>(pick(900000)));
            w.field().quoted(spell).text(",0x4");
            advanced(w, random, players[p], px[p], py[p]);
            // Only the damage variant gets an amount and the trailing damage fields.
            if (kind < 45) {
                w.field()
                    .number(static_cast<std::int64_t>(pick(90000)))
                    .text(",-1,4,0,0,0,nil,nil,nil");
            }
        } else if (kind < 75) {
            // A creature hitting a player, with the creature's position.
            w.text(kind < 65 ? "SWING_DAMAGE_LANDED," : "SPELL_DAMAGE,").text(creature).field();
            w.quoted(foe).text(",0x10a48,0x0,").text(players[p]).field().quoted(name);
            w.text(",0x511,0x0");
            // Creature positions are not walked: x is -1234.5 plus 0 to 99, and y is fixed at
            // 567.25.
            advanced(w, random, creature, -1234.5 + static_cast<double>(pick(100)), 567.25);
            w.text(",25000,20000,-1,1,0,0,0,nil,nil,nil");
        } else if (kind < 95) {
            w.text("SPELL_AURA_APPLIED,").text(players[p]).field().quoted(name);
            // The aura's target is the next player in the list, wrapping from the last back to the
            // first.
            w.text(",0x511,0x0,").text(players[(p + 1) % players.size()]).field();
            w.quoted(kNames[(p + 1) % std::size(kNames)]).text(",0x512,0x0,");
            w.number(static_cast<std::int64_t>(pick(400000))).field().quoted(spell);
            w.text(",0x1,BUFF");
        } else {
            // A death has no source unit, so the source is written as an all-zero GUID with a nil
            // name.
            w.text("UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,").text(creature);
            w.field().quoted(foe).text(",0xa48,0x0,0");
        }
        written += w.end();
    }
    // Success depends on the final flush; the unique_ptr closes the file on every return path.
    return std::fflush(file.get()) == 0;
}

namespace {

// Raid names and foes also carry commas and apostrophes inside their quoted fields.
const char* const kRaidNames[] = {"Thrall, Son of Durotan-Kazzak", "Jaina-Silvermoon",
                                  "Anduin, the King-Argent Dawn",  "Sylvanas-Draenor",
                                  "Tyrande, Whisper-Ravencrest",   "Vol'jin-Kazzak"};
const char* const kRaidFoes[] = {"Ansurek, Queen of Shadows",
                                 "Sikran",
                                 "Rasha'nan",
                                 "Broodtwister Ovi'nax",
                                 "Nexus-Princess Ky'veza",
                                 "The Silken Court, Anub'arash"};
const char* const kRaidSpells[] = {"Eruption, Searing",          "Greater Heal",
                                   "Chain Lightning, Empowered", "Blizzard",
                                   "Rip, Shred and Tear",        "Renew"};
const char* const kZones[] = {"Nerub-ar Palace", "Liberation of Undermine", "Dornogal, City",
                              "The Stonevault", "Ara-Kara, City of Echoes"};

void raid_stamp(Writer& w, std::int64_t millis) {
    // Starts at 21:00:00 and wraps hours with % 24 while the day number rises; minutes and seconds
    // below ten get a leading zero.
    std::int64_t seconds = 21 * 3600 + millis / 1000;
    w.text("12/").number(3 + seconds / 86400).text("/2024 ").number(seconds / 3600 % 24);
    w.text(seconds / 60 % 60 < 10 ? ":0" : ":").number(seconds / 60 % 60);
    w.text(seconds % 60 < 10 ? ":0" : ":").number(seconds % 60).text(".");
    // Builds a four-digit fraction from the millisecond. For example, millis 1234 gives 234 × 10 +
    // 1234 % 7 = 2342, and millis 5 gives 55, padded to "0055"; the largest possible value is
    // 9996.
    std::int64_t fraction = millis % 1000 * 10 + millis % 7;
    w.text(fraction < 1000 ? (fraction < 100 ? (fraction < 10 ? "000" : "00") : "0") : "");
    w.number(fraction).text("-5  ");
}

// The unit's advanced fields: its GUID, owner, health and powers, then y, x, the map's
// zero and the item level.
void raid_advanced(Writer& w, std::mt19937_64& random, const std::string& unit, double x,
                   double y) {
    w.field().text(unit).field().text("0000000000000000");
    // Current health ranges from 2,000,000 to 2,999,999 and is followed by fixed maximum and power
    // values.
    w.field().number(2000000 + static_cast<std::int64_t>(random() % 1000000)).field();
    w.number(3054240).field().number(57235).field().number(4521).field().number(1320);
    // Each call makes exactly two random draws: the health and this value from 0 to 89.
    w.text(",0,0,3,100,100,0,").number(static_cast<std::int64_t>(random() % 90));
    w.field().decimal(y).field().decimal(x).text(",0,").number(639);
}

}  // namespace

bool generate_raid_log(const std::string& path, std::uint64_t bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file)
        return false;
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
    Writer w(file.get());
    std::mt19937_64 random(20241203);
    auto players = player_guids();
    // All players start at the same point, close to the range used for foe positions.
    std::vector<double> px(players.size(), -2139.5), py(players.size(), -247.25);
    std::int64_t millis = 0;
    std::int64_t instance = 2657;
    std::uint64_t written = 0;
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // lines starts at 0, so the very first line is a zone change, and another follows every 40,000
    // lines.
    for (std::uint64_t lines = 0; written < bytes; ++lines) {
        // Adds 0 to 4 ms per line, so consecutive lines can share a timestamp.
        millis += static_cast<std::int64_t>(random() % 5);
        raid_stamp(w, millis);
        if (lines % 40000 == 0) {
            instance = 2600 + static_cast<std::int64_t>(pick(120));
            w.text("ZONE_CHANGE,").number(instance).field().quoted(kZones[pick(std::size(kZones))]);
            written += w.text(",16").end();
            continue;
        }
        // Only the first 25 of the 40 GUIDs ever appear in this log.
        std::size_t p = pick(25);
        // Each axis moves by a step from -1.50 to +1.49.
        px[p] += static_cast<double>(random() % 300) / 100.0 - 1.5;
        py[p] += static_cast<double>(random() % 300) / 100.0 - 1.5;
        const std::string& player = players[p];
        const char* name = kRaidNames[p % std::size(kRaidNames)];
        // Foe NPC ids run from 219,000 to 219,008, each with a random spawn below 5,000.
        std::string foe_guid = creature_guid(instance, 219000 + static_cast<std::int64_t>(pick(9)),
                                             static_cast<std::int64_t>(pick(5000)));
        const char* foe = kRaidFoes[pick(std::size(kRaidFoes))];
        const char* spell = kRaidSpells[pick(std::size(kRaidSpells))];
        std::int64_t spell_id = 400000 + static_cast<std::int64_t>(pick(60000));
        // kind 0–34 picks one of four player events by kind % 4; 35–44 is a foe swing, 45–51 foe
        // spell damage, 52–67 aura applied, 68–83 aura removed, 84–96 cast success and 97–99
        // energize.
        std::size_t kind = pick(100);
        if (kind < 35) {
            static const char* const kEvents[] = {"SPELL_DAMAGE,", "SPELL_PERIODIC_DAMAGE,",
                                                  "RANGE_DAMAGE,", "SPELL_HEAL,"};
            // With kind from 0 to 34, kind % 4 yields 9, 9, 9 and 8 lines per hundred for the four
            // events in order.
            w.text(kEvents[kind % 4]).text(player).field().quoted(name).text(",0x514,0x80000000,");
            w.text(foe_guid).field().quoted(foe).text(",0x10a48,0x80000000,").number(spell_id);
            w.field().quoted(spell).text(",0x4");
            raid_advanced(w, random, player, px[p], py[p]);
            w.field().number(static_cast<std::int64_t>(pick(400000))).field();
            w.number(static_cast<std::int64_t>(pick(300000))).text(",-1,4,0,0,0,nil,nil,nil");
        } else if (kind < 52) {
            w.text(kind < 45 ? "SWING_DAMAGE," : "SPELL_DAMAGE,").text(foe_guid).field();
            w.quoted(foe).text(",0xa48,0x80000000,").text(player).field().quoted(name);
            w.text(",0x514,0x80000000");
            raid_advanced(w, random, foe_guid, -2100.25 + static_cast<double>(pick(80)), -250.5);
            w.text(",193000,180000,-1,1,0,0,0,1,nil,nil");
        } else if (kind < 84) {
            w.text(kind < 68 ? "SPELL_AURA_APPLIED," : "SPELL_AURA_REMOVED,").text(player);
            // The aura's target is the player three places further on, wrapping within the 25 in
            // use.
            w.field().quoted(name).text(",0x514,0x80000000,").text(players[(p + 3) % 25]);
            w.field().quoted(kRaidNames[(p + 3) % std::size(kRaidNames)]);
            w.text(",0x514,0x80000000,").number(spell_id).field().quoted(spell);
            w.text(",0x8,BUFF,").number(static_cast<std::int64_t>(pick(90000)));
        } else if (kind < 97) {
            w.text("SPELL_CAST_SUCCESS,").text(player).field().quoted(name);
            w.text(",0x514,0x80000000,").text(foe_guid).field().quoted(foe);
            w.text(",0x10a48,0x80000000,").number(spell_id).field().quoted(spell).text(",0x10");
            raid_advanced(w, random, player, px[p], py[p]);
        } else {
            // An energize event has the player as both source and target, with fixed values
            // written in place of drawn advanced fields, so it consumes no random draws there.
            w.text("SPELL_ENERGIZE,").text(player).field().quoted(name).text(",0x514,0x0,");
            w.text(player).field().quoted(name).text(",0x514,0x0,").number(spell_id).field();
            w.quoted(spell).text(",0x8,0000000000000000,0000000000000000,0,0,0,0,0,0,-1,0,0,0,");
            w.text("0.00,0.00,0,0.0000,0,2.0000,0.0000,0,100");
        }
        written += w.end();
    }
    return std::fflush(file.get()) == 0;
}

}  // namespace bench
