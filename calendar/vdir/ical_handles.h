// Owning handles for libical objects, so nothing is freed by hand.
#pragma once

#include <libical/ical.h>

#include <memory>
#include <string>

namespace pavaro::calendar::vdir {

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct PropertyFree {
  void operator()(icalproperty* property) const { icalproperty_free(property); }
};
using PropertyPtr = std::unique_ptr<icalproperty, PropertyFree>;

struct RecurIteratorFree {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using RecurIteratorPtr = std::unique_ptr<icalrecur_iterator, RecurIteratorFree>;

struct BufferFree {
  void operator()(char* buffer) const { icalmemory_free_buffer(buffer); }
};
using BufferPtr = std::unique_ptr<char, BufferFree>;

// Takes ownership of a buffer from one of libical's *_r functions and copies it out.
inline std::string take_buffer(char* buffer) {
  const BufferPtr owned(buffer);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace pavaro::calendar::vdir
