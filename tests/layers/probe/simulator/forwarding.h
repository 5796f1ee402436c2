#pragma once

namespace sim {
struct Forwarding {
  virtual ~Forwarding() = default;
  virtual int Call() { return 1; }
};
}  // namespace sim
