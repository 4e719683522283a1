/*
 * Reads the texts a running application exposes on the accessibility bus, seen from outside its
 * process. shown_texts starts AT-SPI, takes the desktop, clears its cache and finds the top-level
 * application whose accessible name matches exactly. It then walks that application's tree depth
 * first, keeping each non-empty name and each non-empty text content in tree order. Each reference
 * taken from the bus is released once it has been used.
 */
#include "shown_texts.h"

#include <atspi/atspi.h>

namespace app::test {
namespace {

// Depth limit for the walk: nodes more than 40 levels below the application are skipped along with
// their children.
constexpr int kDeepest = 40;

// Returns a reference that the caller must unref, or null when no child matches; every child that
// doesn't match is released at once.
AtspiAccessible* application_named(AtspiAccessible* desktop, std::string_view name) {
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (child == nullptr) {
            continue;
        }
        gchar* child_name = atspi_accessible_get_name(child, nullptr);
        // Comparing a string_view with a C string compares contents, so only an exact and
        // case-sensitive match counts.
        const bool named = child_name != nullptr && name == child_name;
        g_free(child_name);
        if (named) {
            return child;
        }
        g_object_unref(child);
    }
    return nullptr;
}

void collect(AtspiAccessible* node, int depth, std::vector<std::string>& texts) {
    if (depth > kDeepest) {
        return;
    }
    gchar* name = atspi_accessible_get_name(node, nullptr);
    if (name != nullptr && *name != '\0') {
        texts.emplace_back(name);
    }
    g_free(name);
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        // An end offset of -1 asks for the text from its start to its end.
        gchar* content = atspi_text_get_text(text, 0, -1, nullptr);
        if (content != nullptr && *content != '\0') {
            texts.emplace_back(content);
        }
        g_free(content);
        g_object_unref(text);
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    // Children are visited in index order, so a node's own texts come before its children's.
    for (int i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
            collect(child, depth + 1, texts);
            g_object_unref(child);
        }
    }
}

}  // namespace

std::vector<std::string> shown_texts(std::string_view application) {
    atspi_init();
    std::vector<std::string> texts;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    // Nothing here runs a main loop for the bus's change signals: read afresh.
    atspi_accessible_clear_cache(desktop);
    // An application that isn't on the bus yet leaves the list empty and does not fail.
    if (AtspiAccessible* app = application_named(desktop, application)) {
        collect(app, 0, texts);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return texts;
}

}  // namespace app::test
