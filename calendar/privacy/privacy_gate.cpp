#include "calendar/privacy/privacy_gate.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

namespace pavaro::calendar {

namespace {

using nlohmann::json;

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, reporting whether the close succeeded.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

StoreError system_error(std::string_view what, const std::filesystem::path& path) {
  return StoreError{std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}

json read_decisions(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json::object();
  std::ostringstream text;
  text << in.rdbuf();
  json decisions = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  return decisions.is_object() ? decisions : json::object();
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Replaces `file` with `contents` so that a reader sees the old or the new file, never a part,
// and the new one survives a crash once this returns.
WriteOutcome replace_file(const std::filesystem::path& file, std::string_view contents) {
  std::string temp_name = file.string() + ".XXXXXX";
  FileDescriptor temp(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (!temp) return system_error("cannot create", temp_name);
  const bool written = write_all(temp.get(), contents) && ::fsync(temp.get()) == 0;
  if (!written || !temp.close()) {
    StoreError error = system_error("cannot write", temp_name);
    ::unlink(temp_name.c_str());
    return error;
  }
  if (::rename(temp_name.c_str(), file.c_str()) != 0) {
    StoreError error = system_error("cannot replace", file);
    ::unlink(temp_name.c_str());
    return error;
  }
  FileDescriptor directory(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
  return std::nullopt;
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
  const json decisions = read_decisions(decisions_file_);
  const auto found = decisions.find(kind_name(kind));
  if (found == decisions.end() || !found->is_string()) return AuthorizationStatus::not_determined;
  return status_from_name(found->get_ref<const std::string&>());
}

WriteOutcome PrivacyGate::remember(EntityKind kind, AuthorizationStatus status) const {
  std::error_code error;
  std::filesystem::create_directories(decisions_file_.parent_path(), error);
  if (error) {
    return StoreError{"cannot create " + decisions_file_.parent_path().string() + ": " +
                      error.message()};
  }
  std::lock_guard guard(decisions_mutex);
  const std::filesystem::path lock_path = decisions_file_.string() + ".lock";
  FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return system_error("cannot open", lock_path);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return system_error("cannot lock", lock_path);
  }

  json decisions = read_decisions(decisions_file_);
  const std::string key(kind_name(kind));
  if (status == AuthorizationStatus::not_determined) {
    decisions.erase(key);
  } else {
    decisions[key] = decision_name(status);
  }
  return replace_file(decisions_file_, decisions.dump(2) + "\n");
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
    WriteOutcome outcome = PrivacyGate(file, nullptr)
                               .remember(kind, *allowed ? AuthorizationStatus::full_access
                                                        : AuthorizationStatus::denied);
    completion(*allowed, std::move(outcome));
  });
}

}  // namespace pavaro::calendar
