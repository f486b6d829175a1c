// The process environment as the door sees it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdax {

class Environment {
 public:
  virtual ~Environment() = default;
  [[nodiscard]] virtual std::optional<std::string> Get(std::string_view name) const = 0;
};

}  // namespace verdax
