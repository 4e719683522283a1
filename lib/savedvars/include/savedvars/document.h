#pragma once
// A parsed saved-variables file: its top-level assignments in file order.
//
// The document owns the memory of its tables: its values stay valid while it lives, and
// values copied out of it (or a copy of the whole document) are independent of it.
// Moving a document keeps its values where they are. Its values are reachable only as
// const, so nothing can be moved out of the memory the document owns.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "savedvars/value.h"

namespace savedvars {

class Document {
  public:
    Document();
    Document(const Document& other);
    Document(Document&& other) noexcept;
    Document& operator=(const Document& other);
    Document& operator=(Document&& other) noexcept;
    ~Document();

    using Assignment = std::pair<std::string, Value>;

    const std::vector<Assignment>& assignments() const { return assignments_; }
    // Appends an assignment, for documents built by hand.
    void add(std::string name, Value value);

    // The value of the last assignment of `name` (byte for byte), or nullptr.
    const Value* get(std::string_view name) const;

  private:
    friend class Parser;
    // Where the parser put the tables; null for a document built or copied by hand.
    std::vector<Assignment> assignments_;
    std::unique_ptr<Arena> arena_;
};

}  // namespace savedvars
