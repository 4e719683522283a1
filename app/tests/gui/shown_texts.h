#pragma once
// What a running application shows, read as an assistive tool reads it: through the
// accessibility bus, so the page's texts are seen from outside the process.

#include <string>
#include <string_view>
#include <vector>

namespace app::test {

// Every name and text that the application named `application` shows now (a control's name
// is its label), in the order of its accessible tree; none when it isn't on the
// accessibility bus (yet).
std::vector<std::string> shown_texts(std::string_view application);

}  // namespace app::test
