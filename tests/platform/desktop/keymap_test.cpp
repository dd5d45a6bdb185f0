// The key map: SDL's scan codes (USB usages) to the PC codes the game reads, by position
// and, for the letter keys, by what the layout in use types.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/keymap.h"

namespace {

TEST(KeyCodes, UsbUsagesMapToPcScanCodes) {
  // SDL scan codes are USB HID keyboard usages.
  struct Case {
    int usb, pc;
  } cases[] = {
      {41, 0x01},   // Esc
      {29, 0x2C},   // Z
      {27, 0x2D},   // X
      {4, 0x1E},    // A
      {30, 0x02},   // 1
      {40, 0x1C},   // Return
      {44, 0x39},   // Space
      {58, 0x3B},   // F1
      {69, 0x58},   // F12
      {82, 0xC8},   // Up
      {80, 0xCB},   // Left
      {88, 0x9C},   // keypad Enter
      {98, 0x52},   // keypad 0
      {224, 0x1D},  // left Ctrl
      {228, 0x9D},  // right Ctrl
      {230, 0xB8},  // right Alt
      {137, 0x7D},  // yen
      {0, 0},       // unknown
      {-5, 0},     {100000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PcKeyCode(c.usb), c.pc) << c.usb;
}

// A layout as SDL reports it, from what its three letter rows type (one character per
// key, left to right from the keys US keyboards label Q, A and Z); the other keys type
// what they do on US keyboards (Esc, digits, F1 are enough here).
platform::Layout LayoutFromRows(const std::u32string& top, const std::u32string& middle,
                                const std::u32string& bottom) {
  platform::Layout layout{};
  // USB usages of the keys in each row.
  const int top_keys[] = {20, 26, 8, 21, 23, 28, 24, 12, 18, 19, 47, 48};
  const int middle_keys[] = {4, 22, 7, 9, 10, 11, 13, 14, 15, 51, 52};
  const int bottom_keys[] = {29, 27, 6, 25, 5, 17, 16, 54, 55, 56};
  for (size_t i = 0; i < top.size(); ++i) layout[top_keys[i]] = static_cast<std::int32_t>(top[i]);
  for (size_t i = 0; i < middle.size(); ++i)
    layout[middle_keys[i]] = static_cast<std::int32_t>(middle[i]);
  for (size_t i = 0; i < bottom.size(); ++i)
    layout[bottom_keys[i]] = static_cast<std::int32_t>(bottom[i]);
  layout[41] = 27;  // Esc
  for (int d = 0; d < 10; ++d) layout[30 + d] = d == 9 ? '0' : '1' + d;
  layout[58] = 0x4000003A;  // F1
  return layout;
}

TEST(KeyCodes, LetterKeysGoByWhatTheLayoutTypes) {
  const platform::Layout us = LayoutFromRows(U"qwertyuiop[]", U"asdfghjkl;'", U"zxcvbnm,./");
  struct Case {
    const char* name;
    platform::Layout layout;
    std::vector<std::pair<int, int>> keys;  // USB usage, PC code
  } cases[] = {
      {"US", us, {{29, 0x2C}, {27, 0x2D}, {20, 0x10}, {51, 0x27}}},
      // QWERTZ: Z and Y trade places.
      {"German",
       LayoutFromRows(U"qwertzuiopü+", U"asdfghjklöä", U"yxcvbnm,.-"),
       {{28, 0x2C}, {29, 0x15}, {27, 0x2D}, {51, 0x27}}},
      // AZERTY: A and Q, Z and W trade places, M sits right of L and the key beside N
      // types a comma.
      {"French",
       LayoutFromRows(U"azertyuiop^$", U"qsdfghjklmù", U"wxcvbn,;:!"),
       {{26, 0x2C}, {29, 0x11}, {20, 0x1E}, {4, 0x10}, {27, 0x2D}, {51, 0x32}, {16, 0}}},
      // The same with the letters' key codes in upper case: a letter is a letter.
      {"French, upper case",
       LayoutFromRows(U"AZERTYUIOP^$", U"QSDFGHJKLMÙ", U"WXCVBN,;:!"),
       {{26, 0x2C}, {29, 0x11}, {20, 0x1E}, {4, 0x10}, {27, 0x2D}, {51, 0x32}, {16, 0}}},
      // No Latin letters: everything by position.
      {"Russian",
       LayoutFromRows(U"йцукенгшщзхъ", U"фывапролджэ", U"ячсмитьбю."),
       {{29, 0x2C}, {27, 0x2D}, {20, 0x10}, {51, 0x27}}},
      // z on the US slash key, x on B; the US Z and X keys type ';' and 'q'.
      {"Dvorak",
       LayoutFromRows(U"',.pyfgcrl/=", U"aoeuidhtns-", U";qjkxbmwvz"),
       {{56, 0x2C}, {5, 0x2D}, {29, 0}, {27, 0x10}, {20, 0}, {51, 0x1F}}},
  };
  const platform::PcTable by_position = platform::PcTableFor(us);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::PcTable table = platform::PcTableFor(c.layout);
    for (const auto& [usb, pc] : c.keys) EXPECT_EQ(table[usb], pc) << "usage " << usb;
    // Esc, digits and F1 by position on every layout.
    for (int usb : {41, 30, 38, 39, 58}) EXPECT_EQ(table[usb], by_position[usb]) << usb;
    // Each letter's code belongs to the one key that types it, if any does.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      const int code = by_position[4 + (letter - 'a')];
      int typed_by = -1, coded = 0, coded_by = -1;
      for (int usb = 0; usb < platform::kScanCodeCount; ++usb) {
        if (c.layout[usb] == letter) typed_by = usb;
        if (table[usb] == code) ++coded, coded_by = usb;
      }
      if (typed_by < 0) continue;
      EXPECT_EQ(coded, 1) << letter;
      EXPECT_EQ(coded_by, typed_by) << letter;
    }
  }
  // The layout in use decides PcKeyCode; by position again once US is back.
  platform::UseLayout(cases[1].layout);
  EXPECT_EQ(platform::PcKeyCode(28), 0x2C);
  EXPECT_EQ(platform::PcKeyCode(29), 0x15);
  platform::UseLayout(us);
  EXPECT_EQ(platform::PcKeyCode(29), 0x2C);
  EXPECT_EQ(platform::PcKeyCode(28), 0x15);
}

}  // namespace
