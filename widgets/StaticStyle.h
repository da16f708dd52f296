#pragma once
// Style bits of a static text control. A CLabel keeps them in a style word
// that its owner changes with ModifyStyle; painting reads them.

#include <cstdint>

namespace solvane::widgets {

inline constexpr std::uint32_t SS_LEFT = 0x0;
inline constexpr std::uint32_t SS_CENTER = 0x1;
inline constexpr std::uint32_t SS_RIGHT = 0x2;
inline constexpr std::uint32_t SS_LEFTNOWORDWRAP = 0xC;
inline constexpr std::uint32_t SS_TYPEMASK = 0x1F;
inline constexpr std::uint32_t SS_NOTIFY = 0x100;
inline constexpr std::uint32_t SS_CENTERIMAGE = 0x200;

}  // namespace solvane::widgets
