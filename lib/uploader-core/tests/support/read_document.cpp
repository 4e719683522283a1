/*
 * Gives tests a read_document that runs a hook after each parse, by forwarding to
 * read_document_calling.
 */
#include "uploader-core-testing/read_document.h"

#include "read_document_calling.h"

namespace core::testing {

std::expected<savedvars::Document, SyncError> read_document(
    const std::string& path, const Waits& waits, const std::function<void()>& after_parse,
    std::uint64_t max_bytes) {
    // read_document_calling takes max_bytes before the callback, so these two arguments swap
    // order.
    return read_document_calling(path, waits, max_bytes, after_parse);
}

}  // namespace core::testing
