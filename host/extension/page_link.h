// The web process's end of one page's private channel to the host. Calls made before the host
// has handed over the channel wait in order and go out once it is there. Each call keeps the
// relay's reply function until its reply comes back, and every call is answered exactly once:
// by the host, or here when the host refuses the page a channel, the channel goes, or the call
// is too large to send. Main thread only.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <map>
#include <string>

#include "base/glib_handle.h"
#include "base/unique_fd.h"
#include "host/core/page_wire.h"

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

  // The channel is asked for when the page is made (the host answers once the view commits its
  // next page), and again at a call whenever there is none and no request made at a call is
  // out: a page made for a provisional navigation may never hear back, while one asked at a
  // call, with script running in the page, always does.
  enum class Moment { page_made, call };
  bool should_ask(Moment moment) const {
    return !socket_ && !(moment == Moment::page_made ? asking_at_page_made_ : asking_at_call_);
  }
  void asking(Moment moment) {
    (moment == Moment::page_made ? asking_at_page_made_ : asking_at_call_) = true;
  }
  // The host gave no channel: the page it shows is not admitted. Calls waiting are answered
  // with the refusal; the next call asks again.
  void refused(Moment moment);
  // Takes over the host's channel (a connected stream socket).
  void connect(Moment moment, base::UniqueFd socket);
  // Sends one call; `on_reply` is called with the reply text when it comes, exactly once.
  void send(bool main_frame, std::string frame_url, std::string frame_origin, std::string call,
            JSCValue* on_reply);

 private:
  // A call sent or waiting to be: whom to answer, and the start of its text (number and
  // header), from which an answer of our own is made when the host cannot give one.
  struct Waiting {
    base::GRef<JSCValue> on_reply;
    std::string head;
    bool sent = false;
  };

  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
  void flush();
  // The host has gone: calls sent are answered with an error, and the next call asks again.
  void lose_channel();
  static void answer(const Waiting& call, const std::string& reply_text);

  base::UniqueFd socket_;
  bool asking_at_page_made_ = false;
  bool asking_at_call_ = false;
  wire::OutgoingBytes outgoing_;
  wire::MessageReader incoming_;
  std::uint64_t next_sequence_ = 1;
  std::map<std::uint64_t, Waiting> waiting_;
  // Declared last: removed before the socket closes.
  SourceId read_watch_;
  SourceId write_watch_;
};

}  // namespace pavaro::host::extension
