#include "calendar/privacy/privacy_gate.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "base/json_reader.h"
#include "base/lock_file.h"
#include "calendar/durable_file.h"
#include "calendar/file_stamp.h"

namespace pavaro::calendar {

namespace {

using nlohmann::json;

// Whatever the file holds (a link, a pipe, a huge or deeply nested text), it reads as no
// decisions rather than hanging or failing the call: every kind is then "not determined".
json read_decisions(const std::filesystem::path& file) {
  const auto text = read_whole_file(file);
  if (!text) return json::object();
  auto decisions = base::read_json(*text);
  return decisions && decisions->is_object() ? std::move(*decisions) : json::object();
}

// The decisions, read again only when the file has changed since the last read. Statuses are
// asked for on every calendar call, and a stat costs far less than reading and parsing.
json current_decisions(const std::filesystem::path& file) {
  static std::mutex mutex;
  static std::filesystem::path cached_file;
  static std::optional<FileStamp> cached_stamp;
  static json cached = json::object();

  const auto stamp = stamp_of(file);
  if (!stamp) return json::object();
  {
    std::lock_guard guard(mutex);
    if (cached_stamp == stamp && cached_file == file && settled(*stamp)) return cached;
  }
  json decisions = read_decisions(file);
  // Kept only when the file still is the version whose stamp was taken before the read.
  if (stamp_of(file) == stamp) {
    std::lock_guard guard(mutex);
    cached_file = file;
    cached_stamp = stamp;
    cached = decisions;
  }
  return decisions;
}

AuthorizationStatus status_from_name(std::string_view name) {
  if (name == decision_name(AuthorizationStatus::denied)) return AuthorizationStatus::denied;
  if (name == decision_name(AuthorizationStatus::full_access)) {
    return AuthorizationStatus::full_access;
  }
  return AuthorizationStatus::not_determined;
}

// Serialises read-modify-write of the file within the process; flock covers other processes.
std::mutex decisions_mutex;

}  // namespace

std::filesystem::path default_decisions_path() {
  return std::filesystem::path(g_get_user_config_dir()) / "pavaro" / "access.json";
}

std::string_view decision_name(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::not_determined:
      return "not determined";
    case AuthorizationStatus::restricted:
      return "restricted";
    case AuthorizationStatus::denied:
      return "denied";
    case AuthorizationStatus::full_access:
      return "full access";
    case AuthorizationStatus::write_only:
      return "write only";
  }
  return "not determined";
}

std::string_view kind_name(EntityKind kind) {
  return kind == EntityKind::events ? "events" : "reminders";
}

std::optional<EntityKind> kind_from_name(std::string_view name) {
  if (name == "events") return EntityKind::events;
  if (name == "reminders") return EntityKind::reminders;
  return std::nullopt;
}

PrivacyGate::PrivacyGate(std::filesystem::path decisions_file,
                         std::shared_ptr<AccessPrompter> prompter)
    : decisions_file_(std::move(decisions_file)), prompter_(std::move(prompter)) {}

AuthorizationStatus PrivacyGate::status(EntityKind kind) const {
  const json decisions = current_decisions(decisions_file_);
  const auto found = decisions.find(kind_name(kind));
  if (found == decisions.end() || !found->is_string()) return AuthorizationStatus::not_determined;
  return status_from_name(found->get_ref<const std::string&>());
}

base::Result<base::Done> PrivacyGate::remember(EntityKind kind, AuthorizationStatus status) const {
  if (auto made = make_private_folders(decisions_file_.parent_path()); !made) {
    return base::Error{
        "cannot create " + decisions_file_.parent_path().string() + ": " + made.error().text,
        made.error().code};
  }
  std::lock_guard guard(decisions_mutex);
  // Never through a link: the lock is made, or opened, in the configuration folder itself.
  const auto lock = base::LockFile::take(AT_FDCWD, decisions_file_.string() + ".lock");
  if (!lock) return lock.error();

  json decisions = read_decisions(decisions_file_);
  const std::string key(kind_name(kind));
  if (status == AuthorizationStatus::not_determined) {
    decisions.erase(key);
  } else {
    decisions[key] = decision_name(status);
  }
  if (auto written =
          write_file_durably(decisions_file_.parent_path(), decisions_file_.filename().string(),
                             decisions.dump(2) + "\n");
      !written) {
    return base::Error{"cannot write " + decisions_file_.string() + ": " + written.error().text,
                       written.error().code};
  }
  return base::Done{};
}

void PrivacyGate::request(EntityKind kind, AccessCompletion completion) {
  if (!prompter_) {
    completion(false, std::nullopt);
    return;
  }
  // The answer carries the file's path only, not the prompter, so a prompter that keeps a
  // pending answer does not keep itself alive.
  prompter_->ask(kind, [file = decisions_file_, kind,
                        completion = std::move(completion)](std::optional<bool> allowed) {
    if (!allowed) {
      completion(false, std::nullopt);
      return;
    }
    const auto remembered = PrivacyGate(file, nullptr)
                                .remember(kind, *allowed ? AuthorizationStatus::full_access
                                                         : AuthorizationStatus::denied);
    completion(*allowed, remembered ? std::nullopt : std::optional(remembered.error()));
  });
}

}  // namespace pavaro::calendar
