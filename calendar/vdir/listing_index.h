// What a listing needs of each file of one collection, so that a file is read and parsed only
// when it has changed: one row a file, keyed on the file's full stamp, in file name order. An
// index is kept in memory by a long-running process and in a file of the user's cache between
// processes (listing_index_file.h).
//
// A row made while its file's stamp could not yet be trusted (the file changed within the racy
// window of its file system before it was read, when a further change may leave size and times
// as they were) is marked racy and never answers for its file: such a file is read again on
// every listing until its stamp has settled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/file_stamp.h"

namespace pavaro::calendar::vdir {

// What a row says of its file.
enum class RowKind : std::uint8_t {
  event = 1,        // a single event, its one occurrence in the row
  reminder = 2,     // a reminder, whole
  series = 3,       // a repeating event: parsed whenever its occurrences are listed
  names_todo = 4,   // not parsed: its text names reminders and no events
  names_event = 5,  // not parsed: its text names events and no reminders
  not_an_item = 6,  // parsed, and holds nothing that is listed
};

// One row, decoded; its texts point into the index that holds it.
struct IndexRow {
  std::string_view name;
  FileStamp stamp;
  RowKind kind = RowKind::not_an_item;
  bool racy = false;
  // An event.
  bool all_day = false;
  double start = 0.0;
  double end = 0.0;
  std::optional<std::string_view> location;
  // A reminder, dates in seconds.
  bool completed = false;
  std::optional<double> completion;
  std::optional<double> creation;
  std::string_view title;
};

// Rows in strictly ascending byte order of their names, encoded one after another in one text.
class CollectionIndex {
 public:
  std::size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  IndexRow row(std::size_t index) const;
  std::string_view name(std::size_t index) const;
  // The row's bytes, to carry it into a new index unchanged.
  std::string_view encoded(std::size_t index) const;
  const std::string& body() const { return body_; }

  // The index that `body` encodes, or none unless every row is whole, well formed and in order.
  static std::optional<CollectionIndex> from_body(std::string body);

 private:
  friend class IndexBuilder;
  std::string body_;
  std::vector<std::uint32_t> offsets_;  // where each row starts, then where the last one ends
};

// Makes an index row by row; rows must come in ascending name order.
class IndexBuilder {
 public:
  void add(const IndexRow& row);
  void add_encoded(std::string_view row);
  CollectionIndex finish() &&;

 private:
  CollectionIndex index_;
};

// The encoded form of one row.
std::string encode_row(const IndexRow& row);

}  // namespace pavaro::calendar::vdir
