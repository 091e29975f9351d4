#include "host/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/glib_handle.h"
#include "host/core/download_name.h"

namespace pavaro::host::gtk {
namespace {

// Tries "name", "name (1)", ... up to this many before giving up.
constexpr unsigned max_tries = 1000;

struct Download {
  UserNotice notice;
  std::string path;  // reserved for it, empty until then
  bool failed = false;
};

Download* state_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), "pavaro-download"));
}

// Makes an empty file under the first free name, so that no other download, and no file made
// meanwhile, can be overwritten; empty when there is none.
std::string reserve(const std::string& folder, const std::string& name, int& error) {
  for (unsigned n = 0; n < max_tries; ++n) {
    const auto path = base::GChars(
        g_build_filename(folder.c_str(), numbered_download_name(name, n).c_str(), nullptr));
    const int fd = ::open(path.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path.get();
    }
    error = errno;
    if (errno != EEXIST) return {};
  }
  return {};
}

gboolean decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  auto* state = state_of(download);
  const std::string folder = downloads_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  int error = EEXIST;
  state->path = reserve(folder, safe_download_name(suggested ? suggested : ""), error);
  if (state->path.empty()) {
    state->notice(std::string("The download could not be saved in ") + folder + ": " +
                  std::strerror(error));
    webkit_download_cancel(download);
    return TRUE;
  }
  // The file is ours now: the download replaces the empty file we made.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, state->path.c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  auto* state = state_of(download);
  state->failed = true;
  // A part of a file is of no use; the name goes back.
  if (!state->path.empty()) g_unlink(state->path.c_str());
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* state = state_of(download);
  if (state->failed || state->path.empty()) return;
  const auto name = base::GChars(g_path_get_basename(state->path.c_str()));
  const auto folder = base::GChars(g_path_get_dirname(state->path.c_str()));
  const auto shown_name = base::GChars(g_filename_display_name(name.get()));
  const auto shown_folder = base::GChars(g_filename_display_name(folder.get()));
  state->notice(std::string("Downloaded \u201c") + shown_name.get() + "\u201d to " +
                shown_folder.get());
}

void on_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
  const auto& notice = *static_cast<UserNotice*>(data);
  g_object_set_data_full(G_OBJECT(download), "pavaro-download", new Download{notice, {}, false},
                         [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

std::string downloads_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  const auto fallback = base::GChars(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

void save_downloads(WebKitNetworkSession* session, UserNotice notice) {
  // Lives as long as the session, which is the process.
  auto* held = new UserNotice(std::move(notice));
  g_signal_connect_data(
      session, "download-started", G_CALLBACK(on_started), held,
      [](gpointer p, GClosure*) { delete static_cast<UserNotice*>(p); }, GConnectFlags(0));
}

}  // namespace pavaro::host::gtk
