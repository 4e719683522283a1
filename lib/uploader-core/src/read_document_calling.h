#pragma once
// `read_document` with a call after each attempt's parse, before the file is looked at again
// to see whether it changed meanwhile. Only tests pass one, to change the file there
// (uploader-core-testing/read_document.h).

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "savedvars/document.h"
#include "uploader-core/sync.h"

namespace core {

std::expected<savedvars::Document, SyncError> read_document_calling(
    const std::string& path, const Waits& waits, std::uint64_t max_bytes,
    const std::function<void()>& after_parse);

}  // namespace core
