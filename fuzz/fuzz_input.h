// The fuzzer's bytes, read front to back as the run asks its questions. Once they are used up
// every answer is 0, and 0 always picks the plain, well-behaved choice, so a short input
// describes a world that is hostile for a while and then behaves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzing {

class FuzzInput {
 public:
  explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool UsedUp() const { return next_ >= bytes_.size(); }
  std::uint8_t Byte() { return UsedUp() ? 0 : bytes_[next_++]; }
  std::uint16_t U16() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // A number below n (n > 0).
  unsigned Below(unsigned n) { return Byte() % n; }
  // True about once in n answers; never once the bytes are used up.
  bool OneIn(unsigned n) { return Byte() % n == n - 1; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& choices) {
    return choices[Below(static_cast<unsigned>(N))];
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

}  // namespace fuzzing
