// Owning handles for libical objects, so nothing is freed by hand.
#pragma once

#include <libical/ical.h>

#include <string>

#include "base/glib_handle.h"

namespace pavaro::calendar::vdir {

using ComponentPtr = base::GHandle<icalcomponent, icalcomponent_free>;
using PropertyPtr = base::GHandle<icalproperty, icalproperty_free>;
using RecurIteratorPtr = base::GHandle<icalrecur_iterator, icalrecur_iterator_free>;
using BufferPtr = base::GHandle<char, icalmemory_free_buffer>;

// Takes ownership of a buffer from one of libical's *_r functions and copies it out.
inline std::string take_buffer(char* buffer) {
  const BufferPtr owned(buffer);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace pavaro::calendar::vdir
