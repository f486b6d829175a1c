// The process environment as the door sees it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace verdax {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable as set, else a fallback the door supplied, else nothing.
  [[nodiscard]] std::optional<std::string> Get(std::string_view name) const {
    if (std::optional<std::string> value = Lookup(name)) return value;
    auto it = fallbacks_.find(name);
    if (it == fallbacks_.end()) return std::nullopt;
    return it->second;
  }
  // True when the variable itself is set (a fallback does not count).
  [[nodiscard]] bool IsSet(std::string_view name) const { return Lookup(name).has_value(); }
  // A value the door learnt from the board (a drop file naming the caller's
  // socket) that stands in only where the sysop set nothing.
  void SetFallback(std::string name, std::string value) {
    fallbacks_[std::move(name)] = std::move(value);
  }

 protected:
  [[nodiscard]] virtual std::optional<std::string> Lookup(std::string_view name) const = 0;

 private:
  std::map<std::string, std::string, std::less<>> fallbacks_;
};

}  // namespace verdax
