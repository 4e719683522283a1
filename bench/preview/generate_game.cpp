/*
 * Writes the preview benchmark's game folder. Each account gets a one-line core file, a guild file
 * and a fishing file written here, plus four characters' stats files from the parse benchmark's
 * generator. Guild and fishing files grow one character record at a time until their byte count
 * reaches the requested size, so they end a little past it. Output gathers text in memory and
 * writes it out in blocks of over a mebibyte, and size() counts written plus pending bytes so the
 * loops can stop on size. Every value is derived from the account and loop counters, so the same
 * arguments give the same bytes.
 */
#include "generate_game.h"

#include <cstdio>
#include <string>

#include "../parse/generate.h"

namespace bench {
namespace {

class Output {
  public:
    explicit Output(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~Output() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& operator<<(const std::string& text) {
        buffer_ += text;
        // Writing only once the buffer passes 1 MiB (1 << 20) keeps memory bounded while the file
        // still gets large writes.
        if (buffer_.size() > (1 << 20)) {
            flush();
        }
        return *this;
    }
    // Counts what fwrite accepted plus what is still buffered; the generators' loops end only when
    // this reaches their target.
    std::size_t size() const { return written_ + buffer_.size(); }
    // Writes what is pending, then fails if the file never opened or fclose fails. file_ is
    // cleared so the destructor doesn't close it a second time.
    bool close() {
        flush();
        const bool ok = file_ != nullptr && std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

  private:
    void flush() {
        if (file_ != nullptr) {
            written_ += std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        }
        buffer_.clear();
    }

    std::FILE* file_;
    std::string buffer_;
    std::size_t written_ = 0;
};

std::string n(long long value) {
    return std::to_string(value);
}

// The character number becomes eight upper-case hex digits after the account tag: account 2,
// character 26 gives "Player-1002-0000001A".
std::string guid(int account, int character) {
    char text[32];
    std::snprintf(text, sizeof text, "Player-%d-%08X", 1000 + account, character);
    return text;
}

bool write_guild(const std::filesystem::path& path, int account, std::size_t bytes) {
    Output out(path);
    out << "\nOrvaneGuildDB = {\n\t[\"schema\"] = 1,\n\t[\"addonVersion\"] = \"1.4.2\",\n"
        << "\t[\"characters\"] = {\n";
    // The size is checked only between characters, so the file ends at most one character record
    // past `bytes`.
    for (int c = 1; out.size() < bytes; ++c) {
        const std::string g = guid(account, c);
        out << "\t\t[\"" + g + "\"] = {\n\t\t\t[\"character\"] = {\n\t\t\t\t[\"guid\"] = \"" + g +
                   "\",\n\t\t\t\t[\"firstName\"] = \"Member" + n(c) +
                   "\",\n\t\t\t\t[\"realm\"] = \"Silvermoon\",\n\t\t\t\t[\"game\"] = \"retail\","
                   "\n\t\t\t\t[\"class\"] = \"MAGE\",\n\t\t\t\t[\"race\"] = \"Human\",\n"
                   "\t\t\t\t[\"faction\"] = \"Alliance\",\n\t\t\t\t[\"level\"] = 80,\n\t\t\t},\n"
                   "\t\t\t[\"updated\"] = " +
                   n(1700000000 + c) +
                   ",\n"
                   "\t\t\t[\"professions\"] = {\n\t\t\t\t[171] = { [\"rank\"] = 100, [\"max\"] = "
                   "100 },\n\t\t\t\t[333] = { [\"rank\"] = 75, [\"max\"] = 100 },\n\t\t\t},\n";
        for (const char* table : {"recipes", "categories"}) {
            out << std::string("\t\t\t[\"") + table + "\"] = {\n";
            for (int profession : {171, 333}) {
                out << "\t\t\t\t[" + n(profession) + "] = {\n";
                for (int r = 0; r < 150; ++r) {
                    // table is compared as text to choose the values: recipes get 150 distinct
                    // names, while categories repeat seven names (r % 7).
                    const std::string value = table == std::string("recipes")
                                                  ? "Recipe of the deep " + n(r)
                                                  : "Potions>Healing " + n(r % 7);
                    out << "\t\t\t\t\t[" + n(400000 + r) + "] = \"" + value + "\",\n";
                }
                out << "\t\t\t\t},\n";
            }
            out << "\t\t\t},\n";
        }
        out << "\t\t\t[\"guild\"] = {\n\t\t\t\t[\"name\"] = \"Anglers\",\n\t\t\t\t[\"realm\"] = "
               "\"Silvermoon\",\n\t\t\t\t[\"rankIndex\"] = 2,\n\t\t\t\t[\"roster\"] = {\n"
               "\t\t\t\t\t[\"t\"] = 1700000000,\n\t\t\t\t\t[\"members\"] = {\n";
        for (int m = 0; m < 20; ++m) {
            // The roster is a plain list. Each item carries the "-- [n]" comment with its 1-based
            // index.
            out << "\t\t\t\t\t\t\"Member" + n(m) + "-Silvermoon\", -- [" + n(m + 1) + "]\n";
        }
        out << "\t\t\t\t\t},\n\t\t\t\t},\n\t\t\t},\n\t\t},\n";
    }
    out << "\t},\n}\n";
    return out.close();
}

bool write_fishing(const std::filesystem::path& path, int account, std::size_t bytes) {
    Output out(path);
    out << "\nOrvaneFishingDB = {\n\t[\"schema\"] = 5,\n\t[\"addonVersion\"] = \"2.0.1\",\n"
        << "\t[\"characters\"] = {\n";
    // Each character gets about an eighth of the file in catches, so a file holds around eight
    // characters.
    const std::size_t per_character = bytes / 8;
    for (int c = 1; out.size() < bytes; ++c) {
        out << "\t\t[\"" + guid(account, c) + "\"] = {\n\t\t\t[\"name\"] = \"Angler" + n(c) +
                   "\",\n\t\t\t[\"realm\"] = \"Silvermoon\",\n\t\t\t[\"game\"] = { "
                   "[\"interface\"] = 110002, [\"version\"] = \"11.0.2\" },\n"
                   "\t\t\t[\"catches\"] = {\n";
        const std::size_t end = out.size() + per_character;
        for (int id = 1; out.size() < end; ++id) {
            // x and y are "0.4" and "0.6" followed by a counter, not a fixed-width fraction: id 7
            // gives x 0.47, and id 1000 gives 0.40 since 1000 % 1000 is 0.
            out << "\t\t\t\t{\n\t\t\t\t\t[\"id\"] = " + n(id) +
                       ",\n\t\t\t\t\t[\"time\"] = " + n(1700000000 + id * 37) +
                       ",\n\t\t\t\t\t[\"itemID\"] = " + n(6291 + id % 40) +
                       ",\n\t\t\t\t\t[\"quantity\"] = 1,\n\t\t\t\t\t[\"mapID\"] = 1429,\n"
                       "\t\t\t\t\t[\"x\"] = 0.4" +
                       n(id % 1000) + ",\n\t\t\t\t\t[\"y\"] = 0.6" + n(id % 997) +
                       ",\n\t\t\t\t\t[\"subzone\"] = \"Crystal Lake\",\n"
                       "\t\t\t\t}, -- [" +
                       n(id) + "]\n";
        }
        out << "\t\t\t},\n\t\t},\n";
    }
    out << "\t},\n}\n";
    return out.close();
}

}  // namespace

// Stops at the first file that fails. Errors from create_directories are not checked here; a
// missing folder shows up as the core file or the stats generator failing.
bool generate_game_folder(const std::filesystem::path& root, std::size_t file_bytes) {
    for (int account = 1; account <= 5; ++account) {
        // Accounts are ACCOUNT1 to ACCOUNT5. Their characters sit below the realm folder
        // Silvermoon as Hero1 to Hero4.
        const auto folder = root / "_retail_" / "WTF" / "Account" / ("ACCOUNT" + n(account));
        const auto saved = folder / "SavedVariables";
        std::error_code error;
        std::filesystem::create_directories(saved, error);
        Output core(saved / "Orvane.lua");
        // The install ID ends in the account number, so each account's core file differs.
        core << "OrvaneCoreDB = { installID = \"0123456789abcdef0123456789abcde" + n(account) +
                    "\" }\n";
        if (!core.close() || !write_guild(saved / "Orvane_Guild.lua", account, file_bytes) ||
            !write_fishing(saved / "Orvane_Fishing.lua", account, file_bytes)) {
            return false;
        }
        for (int character = 1; character <= 4; ++character) {
            const auto character_saved =
                folder / "Silvermoon" / ("Hero" + n(character)) / "SavedVariables";
            std::filesystem::create_directories(character_saved, error);
            // Stats files all use the same shape and size, so every character of every account
            // gets an identical stats file.
            if (!generate("stats", (character_saved / "Orvane_Stats.lua").string(), file_bytes)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace bench
