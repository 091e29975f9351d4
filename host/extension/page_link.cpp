#include "host/extension/page_link.h"

#include <glib-unix.h>

namespace pavaro::host::extension {

bool PageLink::should_ask(Moment moment) const {
  if (socket_ || closed_ || refusals_ >= max_refusals) return false;
  return moment == Moment::page_made ? !asked_at_start_ : !asked_at_call_;
}

void PageLink::asking(Moment moment) {
  (moment == Moment::page_made ? asked_at_start_ : asked_at_call_) = true;
}

bool PageLink::refused() {
  ++refusals_;
  if (outgoing_.empty()) return false;
  asked_at_call_ = false;
  return should_ask(Moment::first_call);
}

void PageLink::connect(UniqueFd socket) {
  if (closed_ || socket_) return;
  socket_ = std::move(socket);
  read_watch_ = SourceId(g_unix_fd_add(
      socket_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this));
  flush();
}

void PageLink::send(bool main_frame, std::string frame_url, std::string call, JSCValue* on_reply) {
  if (closed_) return;
  const std::uint64_t sequence = next_sequence_++;
  waiting_.emplace(sequence, retain(on_reply));
  outgoing_.push(
      wire::encode(wire::CallMessage{sequence, main_frame, std::move(frame_url), std::move(call)}));
  flush();
}

void PageLink::flush() {
  if (!socket_) return;  // not connected yet: the calls wait
  if (!outgoing_.flush(socket_.get())) {
    close();
    return;
  }
  if (!outgoing_.empty() && !write_watch_) {
    write_watch_ = SourceId(g_unix_fd_add(socket_.get(), G_IO_OUT, on_writable, this));
  }
}

gboolean PageLink::on_writable(gint, GIOCondition, gpointer self) {
  auto& link = *static_cast<PageLink*>(self);
  link.write_watch_.forget();
  link.flush();
  return G_SOURCE_REMOVE;
}

gboolean PageLink::on_readable(gint fd, GIOCondition, gpointer self) {
  auto& link = *static_cast<PageLink*>(self);
  const bool open = wire::read_available(fd, link.incoming_);
  while (auto body = link.incoming_.next()) {
    const auto reply = wire::decode_reply(*body);
    if (!reply) continue;
    const auto found = link.waiting_.find(reply->sequence);
    if (found == link.waiting_.end()) continue;
    const auto callback = std::move(found->second);
    link.waiting_.erase(found);
    auto result = adopt(
        jsc_value_function_call(callback.get(), G_TYPE_STRING, reply->text.c_str(), G_TYPE_NONE));
    jsc_context_clear_exception(jsc_value_get_context(callback.get()));
  }
  if (open && !link.incoming_.broken()) return G_SOURCE_CONTINUE;
  link.read_watch_.forget();
  link.close();
  return G_SOURCE_REMOVE;
}

// The host has gone; calls still waiting are never answered.
void PageLink::close() {
  closed_ = true;
  read_watch_.reset();
  write_watch_.reset();
  waiting_.clear();
  socket_.reset();
}

}  // namespace pavaro::host::extension
