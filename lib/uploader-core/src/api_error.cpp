/*
 * Turns an ApiError into the text shown to the user by visiting its kind with one lambda per
 * alternative; a rejection lists at most five fields' errors below the site's message.
 */
#include "uploader-core/api_error.h"

namespace core {
namespace {

// Field errors shown under a rejection, in byte order of the field names.
constexpr std::size_t kShownFieldErrors = 5;

// Each shown field gets its own line indented two spaces, its messages joined by "; ": message
// "Bad" with errors {a: [x, y]} gives "Bad\n  a: x; y". The post-increment tests the count already
// shown, so the sixth field ends the loop.
std::string rejected_text(const ApiError::Rejected& rejected) {
    std::string text = rejected.message;
    std::size_t shown = 0;
    for (const auto& [field, messages] : rejected.errors) {
        if (shown++ == kShownFieldErrors) {
            break;
        }
        text += "\n  " + field + ": ";
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (i > 0) {
                text += "; ";
            }
            text += messages[i];
        }
    }
    return text;
}

// Inherits every lambda's call operator, so std::visit picks the overload by the alternative's
// type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string ApiError::display() const {
    return std::visit(
        Overloaded{
            [](const SignedOut&) -> std::string {
                return "The uploader is signed out. Sign in again.";
            },
            [](const Rejected& r) { return rejected_text(r); },
            [](const Busy&) -> std::string { return "The site is busy. Try again in a minute."; },
            [](const Status& s) {
                return "The site returned an error (" + std::to_string(s.status) +
                       "): " + s.message;
            },
            [](const Network& n) { return "Couldn't reach the site: " + n.description; },
        },
        kind);
}

}  // namespace core
