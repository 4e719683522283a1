#include "generate_log.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <random>

namespace bench {
namespace {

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
    explicit Writer(std::FILE* file) : file_(file) { line_.reserve(512); }

    Writer& text(std::string_view s) {
        line_.append(s);
        return *this;
    }
    Writer& number(std::int64_t v) {
        char buffer[24];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
        line_.append(buffer, end);
        return *this;
    }
    Writer& decimal(double v) {
        char buffer[32];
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
        std::int64_t seconds = 20 * 3600 + 15 * 60 + millis / 1000;
        std::int64_t day = 21 + seconds / 86400;
        seconds %= 86400;
        w.text("4/").number(day).text("/2024 ").number(seconds / 3600).text(":");
        two_digits(w, seconds / 60 % 60).text(":");
        two_digits(w, seconds % 60).text(".");
        std::int64_t ms = millis % 1000;
        w.text(ms < 100 ? (ms < 10 ? "00" : "0") : "").number(ms).text("-4  ");
    }

    static Writer& two_digits(Writer& w, std::int64_t v) {
        if (v < 10)
            w.text("0");
        return w.number(v);
    }
};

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
    w.field().text(unit).field().text("0000000000000000");
    w.field().number(200000 + static_cast<std::int64_t>(random() % 400000)).field().number(600000);
    for (int i = 0; i < 10; ++i)
        w.field().number(static_cast<std::int64_t>(random() % 5000));
    w.field().decimal(y).field().decimal(x).field().text("0").field().number(615);
}

}  // namespace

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
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
    Writer w(file.get());
    std::mt19937_64 random(20240421);
    auto players = player_guids();
    std::vector<double> px(players.size(), 0), py(players.size(), 0);
    Clock clock;
    std::int64_t instance = 2549;
    std::uint64_t written = 0;
    std::uint64_t lines = 0;

    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    while (written < bytes) {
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
        px[p] += static_cast<double>(random() % 200) / 100.0 - 1.0;
        py[p] += static_cast<double>(random() % 200) / 100.0 - 1.0;
        std::string creature =
            creature_guid(instance, 200000 + static_cast<std::int64_t>(pick(40)), lines % 97);
        const char* name = kNames[p % std::size(kNames)];
        const char* foe = kCreatures[pick(std::size(kCreatures))];
        const char* spell = kSpells[pick(std::size(kSpells))];
        std::size_t kind = pick(100);
        clock.stamp(w);
        if (kind < 55) {
            // A player's spell on a creature, with the player's position.
            w.text(kind < 45 ? "SPELL_DAMAGE," : "SPELL_CAST_SUCCESS,").text(players[p]).field();
            w.quoted(name).text(",0x511,0x0,").text(creature).field().quoted(foe);
            w.text(",0x10a48,0x0,").number(100000 + static_cast<std::int64_t>(pick(900000)));
            w.field().quoted(spell).text(",0x4");
            advanced(w, random, players[p], px[p], py[p]);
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
            advanced(w, random, creature, -1234.5 + static_cast<double>(pick(100)), 567.25);
            w.text(",25000,20000,-1,1,0,0,0,nil,nil,nil");
        } else if (kind < 95) {
            w.text("SPELL_AURA_APPLIED,").text(players[p]).field().quoted(name);
            w.text(",0x511,0x0,").text(players[(p + 1) % players.size()]).field();
            w.quoted(kNames[(p + 1) % std::size(kNames)]).text(",0x512,0x0,");
            w.number(static_cast<std::int64_t>(pick(400000))).field().quoted(spell);
            w.text(",0x1,BUFF");
        } else {
            w.text("UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,").text(creature);
            w.field().quoted(foe).text(",0xa48,0x0,0");
        }
        written += w.end();
    }
    return std::fflush(file.get()) == 0;
}

}  // namespace bench
