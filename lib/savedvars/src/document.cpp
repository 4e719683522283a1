#include "savedvars/document.h"

namespace savedvars {

const Value* Document::get(std::string_view name) const {
    for (auto it = assignments.rbegin(); it != assignments.rend(); ++it) {
        if (it->first == name) {
            return &it->second;
        }
    }
    return nullptr;
}

}  // namespace savedvars
