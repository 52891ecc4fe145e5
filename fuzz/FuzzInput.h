// Reading a fuzzer's bytes as a program's input: numbers taken from the front, the rest as data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  // The next bytes as an unsigned value, 0 past the end.
  template <class T>
  T Take() {
    T value{};
    const std::size_t n = m_size < sizeof(T) ? m_size : sizeof(T);
    std::memcpy(&value, m_data, n);
    m_data += n;
    m_size -= n;
    return value;
  }
  // A value in 0 … count − 1.
  unsigned Pick(unsigned count) { return count ? Take<std::uint16_t>() % count : 0; }
  bool Flag() { return Take<std::uint8_t>() & 1; }

  const std::uint8_t* Rest() const { return m_data; }
  std::size_t RestSize() const { return m_size; }
  std::string RestText() const { return std::string(reinterpret_cast<const char*>(m_data), m_size); }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
};
