// Writing replies. nlohmann's `dump` writes whole numbers without a decimal point and throws on
// text that is not UTF-8; a reply writes every number as a double and never fails, and long
// listings are written into one buffer sized from their first record.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calendar/store.h"
#include "desktop/src/bridge/json.h"

namespace pavaro::bridge {

// Compact JSON: keys in byte order, every number as a double with a decimal point or an
// exponent in its shortest round-trip form, non-ASCII characters as UTF-8 (broken sequences
// become U+FFFD).
std::string reply_text(const Json& value);

class Writer;

// A long listing written record by record, without building a JSON value for it first: the
// same text reply_text gives for an array of objects holding the same members. Members are
// given in ascending byte order of their keys, as reply_text orders them; a double that is not
// finite is written as null.
class ListWriter {
 public:
  explicit ListWriter(std::size_t count);  // about how many records follow
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;
  ~ListWriter();

  void begin_record();
  void member(std::string_view name, bool value);
  void member(std::string_view name, double value);
  void member(std::string_view name, std::string_view text);
  void end_record();
  std::string finish();

 private:
  void key(std::string_view name);

  std::unique_ptr<Writer> writer_;
  std::size_t count_;
  std::size_t records_ = 0;
  bool first_member_ = true;
};

// A store error's text as the page receives it: valid UTF-8.
std::string error_text(const base::Error& error);

}  // namespace pavaro::bridge
