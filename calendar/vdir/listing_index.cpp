/*
 * Packs a collection's rows into one string of back-to-back binary records and reads them back as
 * views into that string. IndexBuilder appends the records encode_row makes and notes where each
 * ends; CollectionIndex finds a record between two neighbouring offsets. A finished body can also
 * come in through from_body, which checks each record with decode and the order of names. The
 * builder makes no such checks, so its caller must add well-formed rows in ascending name order.
 */
#include "calendar/vdir/listing_index.h"

#include <cstring>
#include <limits>

#include "calendar/vdir/native_bytes.h"

namespace pavaro::calendar::vdir {
namespace {

// A row: its length, the name's length, kind, flags, the stamp's five numbers, two dates, the
// title's and the location's lengths, then the name, the title and the location.
constexpr std::size_t fixed_size = 4 + 2 + 1 + 1 + 5 * 8 + 2 * 8 + 4 + 4;

// Completion, creation and location each have a presence bit, because 0.0 and an empty text are
// values they can hold.
enum Flag : std::uint8_t {
  racy_flag = 1,
  all_day_flag = 2,
  location_flag = 4,
  completed_flag = 8,
  completion_flag = 16,
  creation_flag = 32,
};
// The sum of the flags above. A new flag must be added here too, or decode refuses the rows that
// carry it.
constexpr std::uint8_t known_flags = 63;

// Copies the bytes because a record can start at any address, names and titles being of any
// length. Nothing is checked against the end: decode first makes sure that the whole fixed part is
// there.
template <class T>
T take(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  at += sizeof(T);
  return value;
}

std::uint64_t bits(long long value) {
  return static_cast<std::uint64_t>(value);
}

// The row at `at`, of `length` bytes already known to lie within the body; none when malformed.
std::optional<IndexRow> decode(const char* at, std::size_t length) {
  if (length < fixed_size) return std::nullopt;
  const char* const start = at;
  // Skips the record's own length, which the caller passes in as `length`.
  at += 4;
  const auto name_length = take<std::uint16_t>(at);
  const auto kind = take<std::uint8_t>(at);
  const auto flags = take<std::uint8_t>(at);
  IndexRow row;
  row.stamp.device = static_cast<dev_t>(take<std::uint64_t>(at));
  row.stamp.inode = static_cast<ino_t>(take<std::uint64_t>(at));
  row.stamp.size = static_cast<off_t>(take<std::uint64_t>(at));
  row.stamp.modified_ns = static_cast<long long>(take<std::uint64_t>(at));
  row.stamp.changed_ns = static_cast<long long>(take<std::uint64_t>(at));
  const auto first = take<double>(at);
  const auto second = take<double>(at);
  const auto title_length = take<std::uint32_t>(at);
  const auto location_length = take<std::uint32_t>(at);
  if (kind < static_cast<std::uint8_t>(RowKind::event) ||
      kind > static_cast<std::uint8_t>(RowKind::not_an_item) || (flags & ~known_flags) != 0) {
    return std::nullopt;
  }
  // Summed in 64 bits, since two 32-bit lengths could wrap round to a sum that seems to fit:
  // 4294967295 + 1 would give 0.
  if (std::uint64_t{fixed_size} + name_length + title_length + location_length != length) {
    return std::nullopt;
  }
  row.kind = static_cast<RowKind>(kind);
  const bool event = row.kind == RowKind::event;
  const bool reminder = row.kind == RowKind::reminder;
  // encode_row leaves what a kind does not use at zero, so anything set there means the record is
  // malformed.
  if ((!event && (flags & (all_day_flag | location_flag)) != 0) ||
      (!reminder && (flags & (completed_flag | completion_flag | creation_flag)) != 0) ||
      (!event && !reminder && (title_length != 0 || first != 0.0 || second != 0.0)) ||
      ((flags & location_flag) == 0 && location_length != 0)) {
    return std::nullopt;
  }
  // The texts are views into the record, laid end to end, so a row must not outlive the body it
  // was decoded from.
  row.name = std::string_view(start + fixed_size, name_length);
  if (row.name.empty() || row.name.find('/') != std::string_view::npos ||
      row.name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  row.title = std::string_view(row.name.data() + name_length, title_length);
  row.racy = (flags & racy_flag) != 0;
  if (event) {
    row.all_day = (flags & all_day_flag) != 0;
    row.start = first;
    row.end = second;
    if ((flags & location_flag) != 0) {
      row.location = std::string_view(row.title.data() + title_length, location_length);
    }
  } else if (reminder) {
    row.completed = (flags & completed_flag) != 0;
    if ((flags & completion_flag) != 0) row.completion = first;
    if ((flags & creation_flag) != 0) row.creation = second;
    if ((flags & completion_flag) == 0 && first != 0.0) return std::nullopt;
    if ((flags & creation_flag) == 0 && second != 0.0) return std::nullopt;
  }
  return row;
}

std::uint32_t read_length(const char* at) {
  std::uint32_t length;
  std::memcpy(&length, at, sizeof length);
  return length;
}

}  // namespace

// The sizes are narrowed to their fields unchecked: the name must fit in 16 bits, and the whole
// record in 32.
std::string encode_row(const IndexRow& row) {
  std::uint8_t flags = row.racy ? racy_flag : 0;
  double first = 0.0;
  double second = 0.0;
  std::string_view location;
  if (row.kind == RowKind::event) {
    if (row.all_day) flags |= all_day_flag;
    if (row.location) {
      flags |= location_flag;
      location = *row.location;
    }
    first = row.start;
    second = row.end;
  } else if (row.kind == RowKind::reminder) {
    if (row.completed) flags |= completed_flag;
    if (row.completion) {
      flags |= completion_flag;
      first = *row.completion;
    }
    if (row.creation) {
      flags |= creation_flag;
      second = *row.creation;
    }
  }
  // Other kinds lose their title here, as decode refuses a row of theirs that has one.
  const std::string_view title =
      row.kind == RowKind::event || row.kind == RowKind::reminder ? row.title : std::string_view();
  // For an event "a.ics" titled "Lunch" at "Cafe" this is 72 + 5 + 5 + 4 = 86.
  const std::size_t length = fixed_size + row.name.size() + title.size() + location.size();
  std::string out;
  out.reserve(length);
  append_native(out, static_cast<std::uint32_t>(length));
  append_native(out, static_cast<std::uint16_t>(row.name.size()));
  append_native(out, static_cast<std::uint8_t>(row.kind));
  append_native(out, flags);
  append_native(out, static_cast<std::uint64_t>(row.stamp.device));
  append_native(out, static_cast<std::uint64_t>(row.stamp.inode));
  append_native(out, static_cast<std::uint64_t>(row.stamp.size));
  append_native(out, bits(row.stamp.modified_ns));
  append_native(out, bits(row.stamp.changed_ns));
  append_native(out, first);
  append_native(out, second);
  append_native(out, static_cast<std::uint32_t>(title.size()));
  append_native(out, static_cast<std::uint32_t>(location.size()));
  out.append(row.name);
  out.append(title);
  out.append(location);
  return out;
}

// Decodes the record anew on each call; the row's texts stay valid only as long as this index
// keeps its body.
IndexRow CollectionIndex::row(std::size_t index) const {
  // Every row was checked when the index was made.
  return *decode(body_.data() + offsets_[index], offsets_[index + 1] - offsets_[index]);
}

// Reads just the name's length, which follows the four bytes of the record's length, so that
// walking the names does not decode whole rows.
std::string_view CollectionIndex::name(std::size_t index) const {
  const char* at = body_.data() + offsets_[index];
  std::uint16_t length;
  std::memcpy(&length, at + 4, sizeof length);
  return {at + fixed_size, length};
}

std::string_view CollectionIndex::encoded(std::size_t index) const {
  return std::string_view(body_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
}

std::optional<CollectionIndex> CollectionIndex::from_body(std::string body) {
  // Offsets are kept in 32 bits, so a larger body could not be addressed.
  if (body.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  CollectionIndex index;
  index.body_ = std::move(body);
  const std::string& text = index.body_;
  std::size_t at = 0;
  std::string_view previous;
  while (at < text.size()) {
    if (text.size() - at < fixed_size) return std::nullopt;
    const std::uint32_t length = read_length(text.data() + at);
    if (length > text.size() - at) return std::nullopt;
    // decode refuses a length below the fixed size, zero included, so each accepted row moves `at`
    // forward and the loop ends.
    const auto row = decode(text.data() + at, length);
    if (!row) return std::nullopt;
    // Names must strictly ascend, which rules out duplicates too: current_index steps through the
    // index and the folder's files side by side and would miss rows that are out of order.
    if (!index.offsets_.empty() && !(previous < row->name)) return std::nullopt;
    previous = row->name;
    // Positions rather than pointers, so they still hold after the body's string is moved.
    index.offsets_.push_back(static_cast<std::uint32_t>(at));
    at += length;
  }
  // The closing offset gives the last row its end; an empty body gets this one alone.
  index.offsets_.push_back(static_cast<std::uint32_t>(at));
  return index;
}

void IndexBuilder::add(const IndexRow& row) {
  add_encoded(encode_row(row));
}

// Each row's end is the next one's start: rows of 86 and 90 bytes give the offsets 0, 86 and 176.
void IndexBuilder::add_encoded(std::string_view row) {
  if (index_.offsets_.empty()) index_.offsets_.push_back(0);
  index_.body_.append(row);
  index_.offsets_.push_back(static_cast<std::uint32_t>(index_.body_.size()));
}

// Uses the builder up. With no rows added, the single offset 0 matches what from_body makes of an
// empty body.
CollectionIndex IndexBuilder::finish() && {
  if (index_.offsets_.empty()) index_.offsets_.push_back(0);
  return std::move(index_);
}

}  // namespace pavaro::calendar::vdir
