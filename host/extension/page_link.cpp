/*
 * Carries a page's calls over a socket and hands the replies back to script. A call is numbered,
 * encoded, entered in the waiting map and queued; flushing writes the queue whenever a socket is
 * there. Replies are matched to the map by number, and a refusal or a lost channel empties both
 * map and queue.
 */
#include "host/extension/page_link.h"

#include <glib-unix.h>

#include "host/core/call_text.h"

namespace pavaro::host::extension {
namespace {

// The call's number and header: all an answer of our own needs.
std::string head_of(const std::string& call) {
  const auto first = call.find('\n');
  // Without the test, npos + 1 would wrap to 0 and the search would start over. For "7\nabc\nxyz"
  // the newlines are at 1 and 5, so the head is "7\nabc\n".
  const auto second = first == std::string::npos ? first : call.find('\n', first + 1);
  if (second == std::string::npos || second > max_call_header_size) {
    return call.substr(0, std::min(call.size(), max_call_header_size));
  }
  return call.substr(0, second + 1);
}

std::string refusal_reply(const std::string& head) {
  auto header = read_call_header(head);
  if (!header) return reply_message(call_id(head), CallReply{false, header.error().text});
  return reply_message(header->id, CallReply{false, refusal_text(header->command)});
}

}  // namespace

void PageLink::answer(const Waiting& call, const std::string& reply_text) {
  auto result = base::adopt(
      jsc_value_function_call(call.on_reply.get(), G_TYPE_STRING, reply_text.c_str(), G_TYPE_NONE));
  // An exception thrown by the reply function would otherwise stay pending on its context.
  jsc_context_clear_exception(jsc_value_get_context(call.on_reply.get()));
}

void PageLink::refused(Moment moment) {
  (moment == Moment::page_made ? asking_at_page_made_ : asking_at_call_) = false;
  // The other request may already have brought a channel, and then the waiting calls are left to
  // it.
  if (socket_) return;
  // Nothing has gone out without a channel: every call waiting is answered here.
  auto waiting = std::exchange(waiting_, {});
  // Emptied so that a later channel does not carry calls already answered, and before answering,
  // so that a call made from a reply function stays queued.
  outgoing_ = wire::OutgoingBytes();
  for (const auto& [sequence, call] : waiting) answer(call, refusal_reply(call.head));
}

void PageLink::connect(Moment moment, base::UniqueFd socket) {
  (moment == Moment::page_made ? asking_at_page_made_ : asking_at_call_) = false;
  if (socket_) return;  // the other request's answer came first
  socket_ = std::move(socket);
  read_watch_ = SourceId(g_unix_fd_add(
      socket_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this));
  flush();
}

void PageLink::send(bool main_frame, std::string frame_url, std::string frame_origin,
                    std::string call, JSCValue* on_reply) {
  // The head is copied now because the call's text is moved away below.
  Waiting waiting{base::retain(on_reply), head_of(call)};
  if (call.size() > max_call_size) {
    answer(waiting, reply_message(call_id(waiting.head),
                                  CallReply{false,
                                            "the call is too large: a call's text may "
                                            "hold at most 64 MiB"}));
    return;
  }
  // Replies are matched by this number, not the one in the call's text, so frames sharing the link
  // cannot collide.
  const std::uint64_t sequence = next_sequence_++;
  auto bytes = wire::encode(wire::CallMessage{sequence, main_frame, std::move(frame_url),
                                              std::move(frame_origin), std::move(call)});
  if (!bytes) {
    answer(waiting,
           reply_message(call_id(waiting.head), CallReply{false, "the call is too large to send"}));
    return;
  }
  // Entered before flushing: if the write fails, lose_channel finds the call here and answers it.
  waiting_.emplace(sequence, std::move(waiting));
  outgoing_.push(std::move(*bytes));
  flush();
}

void PageLink::flush() {
  if (!socket_) return;  // not connected yet: the calls wait
  if (!outgoing_.flush(socket_.get())) {
    lose_channel();
    return;
  }
  // Bytes the socket would not take yet go out when it becomes writable; one watch is enough.
  if (!outgoing_.empty() && !write_watch_) {
    write_watch_ = SourceId(g_unix_fd_add(socket_.get(), G_IO_OUT, on_writable, this));
  }
}

gboolean PageLink::on_writable(gint, GIOCondition, gpointer self) {
  auto& link = *static_cast<PageLink*>(self);
  // Forgotten first, so that flush can set a new watch if bytes still remain.
  link.write_watch_.forget();
  link.flush();
  return G_SOURCE_REMOVE;
}

gboolean PageLink::on_readable(gint fd, GIOCondition, gpointer self) {
  auto& link = *static_cast<PageLink*>(self);
  // The result is acted on only after the loop, so replies that arrived just before the channel
  // closed are still delivered.
  const bool open = wire::read_available(fd, link.incoming_);
  while (auto body = link.incoming_.next()) {
    if (body->too_large) continue;  // the host makes its replies fit; a bad one is no answer
    const auto reply = wire::decode_reply(body->bytes);
    if (!reply) continue;
    const auto found = link.waiting_.find(reply->sequence);
    if (found == link.waiting_.end()) continue;
    // Taken out of the map before script runs, as the reply function may make calls that change
    // it.
    const Waiting call = std::move(found->second);
    link.waiting_.erase(found);
    answer(call, reply->text);
  }
  if (open) return G_SOURCE_CONTINUE;
  link.read_watch_.forget();
  link.lose_channel();
  return G_SOURCE_REMOVE;
}

void PageLink::lose_channel() {
  // Both watches go before the socket, so the main loop does not poll a closed descriptor.
  read_watch_.reset();
  write_watch_.reset();
  socket_.reset();
  outgoing_ = wire::OutgoingBytes();
  auto waiting = std::exchange(waiting_, {});
  for (const auto& [sequence, call] : waiting) {
    answer(call, reply_message(call_id(call.head),
                               CallReply{false, "the host closed the page's channel"}));
  }
}

}  // namespace pavaro::host::extension
