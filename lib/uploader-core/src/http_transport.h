#pragma once
// One HTTP exchange with libcurl under the client's transport rules (plain HTTP only to
// this computer, a bounded number of redirects followed by hand, sensitive headers kept
// to the first origin, one deadline for the whole request).

#include <expected>
#include <string>

#include "uploader-core/api.h"

namespace core::detail {

// The error is the one-line description the client reports as a network failure.
std::expected<HttpAnswer, std::string> perform(const HttpRequest& request,
                                               const HttpSettings& settings);

}  // namespace core::detail
