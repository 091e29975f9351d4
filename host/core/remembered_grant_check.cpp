/*
 * Puts a mutex-guarded map in front of a grant check. A call looks up its three texts first; on a
 * miss it runs the wrapped check and stores whatever came back, failures included. The returned
 * function holds its Memo by shared pointer, so copies of it share one set of answers.
 */
#include "host/core/remembered_grant_check.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace pavaro::host {
namespace {

class Memo {
 public:
  Memo(GrantCheck check, std::size_t capacity) : check_(std::move(check)), capacity_(capacity) {}

  base::Result<base::Done> operator()(std::string_view command, std::string_view label,
                                      std::string_view url) {
    {
      const std::lock_guard guard(mutex_);
      const auto found = answers_.find(View{command, label, url});
      if (found != answers_.end()) return found->second;
    }
    // Runs unlocked, so a slow check delays no other caller. Two threads may miss on the same key
    // and both run it; emplace then keeps the answer stored first.
    auto answer = check_(command, label, url);
    const std::lock_guard guard(mutex_);
    // With capacity 64, the 65th distinct key empties the map and is then stored alone.
    if (answers_.size() >= capacity_) answers_.clear();
    answers_.emplace(Key{command, label, url}, answer);
    return answer;
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  using View = std::tuple<std::string_view, std::string_view, std::string_view>;
  // Looks keys up by views, without making strings for a call already answered.
  struct KeyLess {
    using is_transparent = void;
    static View view(const Key& key) {
      return {std::get<0>(key), std::get<1>(key), std::get<2>(key)};
    }
    static const View& view(const View& key) { return key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return view(a) < view(b);
    }
  };
  GrantCheck check_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::map<Key, base::Result<base::Done>, KeyLess> answers_;
};

}  // namespace

GrantCheck remembered_grant_check(GrantCheck check, std::size_t capacity) {
  auto memo = std::make_shared<Memo>(std::move(check), capacity == 0 ? 1 : capacity);
  return [memo](std::string_view command, std::string_view label, std::string_view url) {
    return (*memo)(command, label, url);
  };
}

}  // namespace pavaro::host
