// Feeds arbitrary bytes to the combat-log line reader, line by line, and to the
// timestamp rule. The wanted GUIDs are a player, an empty owner GUID and an empty text so
// that matching paths are reached too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source-stats/combat_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sources::stats::combat_log;
    static const std::vector<std::string> wanted = {"Player-1329-0A1B2C3D", "0000000000000000", ""};
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    LineReader reader(wanted);
    reader.start_file();
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        reader.line(line);
        (void)time(line.substr(0, line.find("  ")));
        start = end + 1;
    }
    Points points = reader.take_points();
    for (auto& [guid, list] : points) {
        thin(list);
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (list[i].time < list[i - 1].time)
                __builtin_trap();
        }
    }
    return 0;
}
