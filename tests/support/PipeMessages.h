#pragma once

// Messages of the pipe as the host side frames them, and request payloads.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace TestSupport
{

// One whole message: its header (`type`, `id`, payload size) and `payload`.
std::vector<uint8_t> Framed(uint32_t type, uint64_t id, const std::vector<uint8_t>& payload);
// A request payload: the code and 32-bit arguments, little-endian.
std::vector<uint8_t> Request(uint32_t code, std::initializer_list<uint32_t> arguments = {});
std::vector<uint8_t> U32(uint32_t value);

} // namespace TestSupport
