/*
 * Adds script hash sources to a content security policy string. The policy is split at ';' into
 * trimmed directives, and the hashes are appended to every script-src directive. When there is no
 * script-src, one is made from default-src's sources, or 'self', because a script-src replaces
 * default-src for scripts. The directives are then joined with "; ".
 */
#include "desktop/content_policy.h"

#include <optional>
#include <vector>

namespace desktop {
namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n\f";
    std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split_directives(std::string_view policy) {
    std::vector<std::string> directives;
    while (!policy.empty()) {
        std::size_t end = policy.find(';');
        std::string_view directive = trim(policy.substr(0, end));
        if (!directive.empty()) {
            directives.emplace_back(directive);
        }
        if (end == std::string_view::npos) {
            break;
        }
        policy.remove_prefix(end + 1);
    }
    return directives;
}

// The name runs up to the first space or tab, so a directive with neither is all name.
std::string_view directive_name(std::string_view directive) {
    return directive.substr(0, directive.find_first_of(" \t"));
}

// Directive names compare without regard to case.
bool is_named(std::string_view directive, std::string_view name) {
    std::string_view own = directive_name(directive);
    if (own.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
        char c = own[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != name[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> hashes) {
    // With no hashes the policy comes back exactly as given, without being split or rejoined.
    if (hashes.empty()) {
        return std::string(policy);
    }
    std::string added;
    for (std::string_view hash : hashes) {
        added += ' ';
        added += hash;
    }

    // Empty pieces, from ";;" or a trailing ';', are dropped, so the result holds none.
    std::vector<std::string> directives = split_directives(policy);
    std::optional<std::string> default_sources;
    bool has_script_src = false;
    for (std::string& directive : directives) {
        if (is_named(directive, "script-src")) {
            directive += added;
            has_script_src = true;
        } else if (is_named(directive, "default-src")) {
            // Each default-src overwrites the last one kept, so a policy holding several copies
            // the sources of the final one.
            default_sources = std::string(
                trim(std::string_view(directive).substr(directive_name(directive).size())));
        }
    }
    if (!has_script_src) {
        // "default-src 'self' data:" with hash H gains "script-src 'self' data: H". A bare
        // default-src, or none at all, gives "script-src 'self' H".
        std::string sources =
            default_sources && !default_sources->empty() ? *default_sources : "'self'";
        directives.push_back("script-src " + sources + added);
    }

    std::string joined;
    for (const std::string& directive : directives) {
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += directive;
    }
    return joined;
}

}  // namespace desktop
