// Owners for the GLib resources the test origins hold.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/glib_handle.h"

namespace pavaro::testing {

// The out-parameter of a GLib call that may fail; frees the error it received.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;
  ~GErrorSlot() {
    if (error_ != nullptr) g_error_free(error_);
  }

  GError** out() { return &error_; }
  bool failed() const { return error_ != nullptr; }
  bool matches(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }
  std::string message() const { return error_ != nullptr ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

}  // namespace pavaro::testing
