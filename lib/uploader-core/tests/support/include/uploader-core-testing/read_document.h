#pragma once
// For tests only: a read that lets the test change the file between the parse and the look
// that tells whether the file changed meanwhile.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "savedvars/document.h"
#include "uploader-core/sync.h"

namespace core::testing {

// `read_document`, calling `after_parse` after each attempt's parse.
std::expected<savedvars::Document, SyncError> read_document(
    const std::string& path, const Waits& waits, const std::function<void()>& after_parse,
    std::uint64_t max_bytes = kMaxDocumentBytes);

}  // namespace core::testing
