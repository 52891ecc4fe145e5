/*
 * Translates an X keysym in two independent ways: to a virtual key code and to the character it
 * types. Both map contiguous runs of keysyms by offset and handle the rest one by one, and both
 * answer 0 when nothing matches. Neither keeps any state, so a key can have a code without a
 * character, as the arrows do.
 */
#include "platform/user/X11Keys.h"

#include <X11/keysym.h>

#include "platform/user/User.h"

namespace ondrel::user {
namespace {

struct KeyPair {
  unsigned long keysym;
  WPARAM key;
};

// Keysyms outside the contiguous runs. Several may share one key, as left and right Shift do, but
// each keysym appears once, so the order of entries does not affect the result. XK_ISO_Left_Tab is
// what X usually reports for Shift+Tab; without it that combination would lose its key code.
constexpr KeyPair Keys[] = {
    {XK_BackSpace, VK_BACK},     {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},      {XK_KP_Enter, VK_RETURN},   {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},      {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},         {XK_Alt_R, VK_MENU},        {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},        {XK_Pause, VK_PAUSE},       {XK_Caps_Lock, VK_CAPITAL},
    {XK_Escape, VK_ESCAPE},      {XK_space, VK_SPACE},       {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},          {XK_End, VK_END},           {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},          {XK_Up, VK_UP},             {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},          {XK_Insert, VK_INSERT},     {XK_Delete, VK_DELETE},
    {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Add, VK_ADD},      {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Divide, VK_DIVIDE},  {XK_semicolon, VK_OEM_1},
    {XK_equal, VK_OEM_PLUS},     {XK_plus, VK_OEM_PLUS},     {XK_comma, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS},    {XK_period, VK_OEM_PERIOD}, {XK_slash, VK_OEM_2},
    {XK_grave, VK_OEM_3},        {XK_bracketleft, VK_OEM_4}, {XK_backslash, VK_OEM_5},
    {XK_bracketright, VK_OEM_6}, {XK_apostrophe, VK_OEM_7},  {XK_KP_Home, VK_HOME},
    {XK_KP_End, VK_END},         {XK_KP_Left, VK_LEFT},      {XK_KP_Right, VK_RIGHT},
    {XK_KP_Up, VK_UP},           {XK_KP_Down, VK_DOWN},      {XK_KP_Prior, VK_PRIOR},
    {XK_KP_Next, VK_NEXT},       {XK_KP_Insert, VK_INSERT},  {XK_KP_Delete, VK_DELETE},
};

}  // namespace

WPARAM VirtualKeyOfKeysym(unsigned long keysym) {
  // Both letter cases give the uppercase code: XK_c, two past XK_a, becomes 'A' + 2 = 'C'.
  if (keysym >= XK_a && keysym <= XK_z) return 'A' + (keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return 'A' + (keysym - XK_A);
  if (keysym >= XK_0 && keysym <= XK_9) return '0' + (keysym - XK_0);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return VK_NUMPAD0 + (keysym - XK_KP_0);
  if (keysym >= XK_F1 && keysym <= XK_F24) return VK_F1 + (keysym - XK_F1);
  for (const KeyPair& k : Keys) {
    if (k.keysym == keysym) return k.key;
  }
  return 0;
}

char32_t CharacterOfKeysym(unsigned long keysym) {
  // Latin-1 symbols are their own characters; Unicode symbols carry theirs below 0x01000000.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
  // The top byte is only a marker, so 0x010020AC yields U+20AC.
  if ((keysym & 0xFF000000ul) == 0x01000000ul) return static_cast<char32_t>(keysym & 0x00FFFFFFul);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return U'0' + static_cast<char32_t>(keysym - XK_KP_0);
  // Editing keys type their ASCII control codes, both Enter keys a carriage return. Delete has no
  // case here and gives 0.
  switch (keysym) {
    case XK_BackSpace: return 0x08;
    case XK_Tab: return 0x09;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    case XK_KP_Multiply: return U'*';
    case XK_KP_Add: return U'+';
    case XK_KP_Subtract: return U'-';
    case XK_KP_Decimal: return U'.';
    case XK_KP_Divide: return U'/';
    case XK_KP_Space: return U' ';
    default: return 0;
  }
}

}  // namespace ondrel::user
