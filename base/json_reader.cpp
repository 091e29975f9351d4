/*
 * Turns parser events into a JSON tree while capping how deeply it nests. read_json refuses two
 * kinds of text up front, then nlohmann's parser drives a builder whose stack of open containers
 * says where the next value goes. A handler that returns false stops the parse, and take hands out
 * either the root or the recorded failure.
 */
#include "base/json_reader.h"

#include <string>
#include <vector>

namespace pavaro::base {
namespace {

using Json = nlohmann::json;

// Builds the value through nlohmann's public SAX interface, counting the nesting.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
  bool string(Json::string_t& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool key(Json::string_t& value) {
    key_ = std::move(value);
    return true;
  }
  bool start_object(std::size_t) { return enter(Json::object()); }
  bool start_array(std::size_t) { return enter(Json::array()); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception&) {
    // The parser counts the bytes it has read, so a bad first byte arrives as position 1 and is
    // reported as byte 0.
    failure_ = "not valid JSON (at byte " + std::to_string(position > 0 ? position - 1 : 0) + ")";
    return false;
  }

  Result<Json> take(bool parsed) {
    // Checked before `parsed`, which is false for a depth refusal too and would hide the precise
    // reason.
    if (!failure_.empty()) return error(failure_);
    if (!parsed) return error("not valid JSON");
    return std::move(root_);
  }

 private:
  // The returned pointer stays valid while its container is open: new values go only into the
  // innermost container, so no ancestor array can grow and move its elements.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) return &parent.emplace_back(std::move(value));
    Json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool enter(Json container) {
    // Tested before the container is placed: with a limit of 127, the 128th nested bracket finds
    // 127 open and is refused.
    if (static_cast<int>(open_.size()) >= max_depth_) {
      failure_ = "nested deeper than " + std::to_string(max_depth_) + " levels";
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool leave() {
    open_.pop_back();
    return true;
  }

  int max_depth_;
  Json root_;
  std::vector<Json*> open_;  // the containers being filled, innermost last
  std::string key_;
  std::string failure_;
};

}  // namespace

Result<Json> read_json(std::string_view text, int max_depth) {
  // nlohmann's reader skips a leading byte order mark and takes a NUL byte for the end of the
  // input; neither is part of a JSON text, so text holding either is refused first.
  if (text.starts_with("\xEF\xBB\xBF")) return error("not valid JSON (a byte order mark)");
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return error("not valid JSON (at byte " + std::to_string(nul) + ")");
  }
  DepthLimitedBuilder builder(max_depth);
  // The last two arguments make text after the value an error and refuse comments.
  const bool parsed =
      Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
  return builder.take(parsed);
}

std::string write_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pavaro::base
