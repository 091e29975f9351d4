// The web process's end of one page's private channel to the host. Calls made before the host
// has handed over the channel wait in order and go out once it is there. Each call keeps the
// relay's reply function until its reply comes back. Main thread only.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "host/core/glib_ptr.h"
#include "host/core/page_wire.h"
#include "host/core/unique_fd.h"

namespace pavaro::host::extension {

// A GLib main-loop source, removed when this is dropped.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }

  explicit operator bool() const { return id_ != 0; }
  void reset() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }
  // For a source whose callback has just answered G_SOURCE_REMOVE.
  void forget() { id_ = 0; }

 private:
  guint id_ = 0;
};

class PageLink {
 public:
  PageLink() = default;
  PageLink(const PageLink&) = delete;
  PageLink& operator=(const PageLink&) = delete;

  // The channel is asked for when the page is made, and again at its first call. A page made
  // for a navigation that is still provisional cannot be answered, and its request may never
  // come back; once script runs in it, the page is in place and a request gets through.
  enum class Moment { page_made, first_call };
  bool should_ask(Moment moment) const;
  void asking(Moment moment);
  // A request came back without a channel. True when calls are waiting and the host should be
  // asked again at once.
  bool refused();
  // Takes over the host's channel (a connected stream socket).
  void connect(UniqueFd socket);
  // Sends one call; `on_reply` is called with the reply text when it comes.
  void send(bool main_frame, std::string frame_url, std::string call, JSCValue* on_reply);

 private:
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
  void flush();
  void close();

  static constexpr int max_refusals = 5;

  UniqueFd socket_;
  bool closed_ = false;
  bool asked_at_call_ = false;
  bool asked_at_start_ = false;
  int refusals_ = 0;
  wire::OutgoingBytes outgoing_;
  wire::MessageReader incoming_;
  std::uint64_t next_sequence_ = 1;
  std::unordered_map<std::uint64_t, GObjectPtr<JSCValue>> waiting_;
  // Declared last: removed before the socket closes.
  SourceId read_watch_;
  SourceId write_watch_;
};

}  // namespace pavaro::host::extension
