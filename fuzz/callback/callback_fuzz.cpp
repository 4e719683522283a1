// A browser's request head as the sign-in listener reads it: the target of a GET, then
// what that target means for a sign-in whose state token is "S".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "uploader-core/loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view head(reinterpret_cast<const char*>(data), size);
    auto target = core::request_target(head);
    if (!target)
        return 0;
    core::Callback callback = core::parse_callback(*target, "S");
    if (callback.kind == core::Callback::Kind::Code && callback.code.empty())
        std::abort();
    if (callback.kind != core::Callback::Kind::Code && !callback.code.empty())
        std::abort();
    return 0;
}
