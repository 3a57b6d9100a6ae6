// The structure-aware target's input: kOptionBytes bytes that choose the
// calls, then the file. Shared by the target and its mutator.
#pragma once

#include <cstddef>

namespace zoetra::fuzz {

constexpr std::size_t kOptionBytes = 5;

}  // namespace zoetra::fuzz
