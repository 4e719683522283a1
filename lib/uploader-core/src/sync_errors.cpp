/*
 * Turns a SyncError into the text shown to the user, with one wording for each kind of failure its
 * variant can hold.
 */
#include "uploader-core/sync.h"

namespace core {
namespace {

// Merges the lambdas into one visitor, so std::visit calls the one whose parameter matches the
// held alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string SyncError::display() const {
    return std::visit(Overloaded{
                          [](const Read& r) { return "Couldn't read the file: " + r.reason; },
                          [](const Parse& p) {
                              return "The file couldn't be read as SavedVariables (" + p.text +
                                     "). If the game is saving, try again in a moment.";
                          },
                          [](const Message& m) { return m.text; },
                          [](const Api& a) { return a.error.display(); },
                      },
                      kind);
}

}  // namespace core
