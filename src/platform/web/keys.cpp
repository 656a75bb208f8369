/*
 * Turns a virtual-key code and the shift state into DOM key and code names. Letters, digits,
 * number pad digits and function keys are worked out from ranges of codes. The other known codes
 * come from a fixed switch. Shift picks a fixed character for digit and punctuation keys, the same
 * for every keyboard layout. A code that matches nothing returns both names empty.
 */
#include "keys.h"

namespace plat::web {

KeyNames NamesOfVirtualKey(int32_t vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') {
        // Letter codes are the uppercase characters. Shift keeps the letter uppercase, otherwise
        // it is lowered: 'Q' without shift gives key "q" and code "KeyQ".
        const char c = static_cast<char>(shift ? vk : vk - 'A' + 'a');
        return {std::string(1, c), std::string("Key") + static_cast<char>(vk)};
    }
    if (vk >= '0' && vk <= '9') {
        // The shifted character is indexed by the digit's value, so '2' with shift gives "@" and
        // code "Digit2".
        static const char shifted[] = ")!@#$%^&*(";
        const char c = shift ? shifted[vk - '0'] : static_cast<char>(vk);
        return {std::string(1, c), std::string("Digit") + static_cast<char>(vk)};
    }
    // Shift is ignored here: 0x67 gives key "7" and code "Numpad7".
    if (vk >= 0x60 && vk <= 0x69) {  // number pad digits
        const char d = static_cast<char>('0' + vk - 0x60);
        return {std::string(1, d), std::string("Numpad") + d};
    }
    // 0x70 becomes F1 and 0x87 becomes F24, since 0x87 - 0x70 + 1 = 24. Key and code are the same
    // text.
    if (vk >= 0x70 && vk <= 0x87) {  // F1 to F24
        const std::string f = "F" + std::to_string(vk - 0x70 + 1);
        return {f, f};
    }
    switch (vk) {
        case 0x08: return {"Backspace", "Backspace"};
        case 0x09: return {"Tab", "Tab"};
        case 0x0D: return {"Enter", "Enter"};
        // The generic modifier codes report the left key's code; the sided codes 0xA0 to 0xA5
        // below name each side.
        case 0x10: return {"Shift", "ShiftLeft"};
        case 0x11: return {"Control", "ControlLeft"};
        case 0x12: return {"Alt", "AltLeft"};
        case 0x13: return {"Pause", "Pause"};
        case 0x14: return {"CapsLock", "CapsLock"};
        case 0x1B: return {"Escape", "Escape"};
        // The key name of the space bar is a single space character, while its code is "Space".
        case 0x20: return {" ", "Space"};
        case 0x21: return {"PageUp", "PageUp"};
        case 0x22: return {"PageDown", "PageDown"};
        case 0x23: return {"End", "End"};
        case 0x24: return {"Home", "Home"};
        case 0x25: return {"ArrowLeft", "ArrowLeft"};
        case 0x26: return {"ArrowUp", "ArrowUp"};
        case 0x27: return {"ArrowRight", "ArrowRight"};
        case 0x28: return {"ArrowDown", "ArrowDown"};
        case 0x2D: return {"Insert", "Insert"};
        case 0x2E: return {"Delete", "Delete"};
        // Both codes share the key name "Meta"; only the code tells left from right.
        case 0x5B: return {"Meta", "MetaLeft"};
        case 0x5C: return {"Meta", "MetaRight"};
        case 0x5D: return {"ContextMenu", "ContextMenu"};
        // Number pad operators give the same character with or without shift.
        case 0x6A: return {"*", "NumpadMultiply"};
        case 0x6B: return {"+", "NumpadAdd"};
        case 0x6D: return {"-", "NumpadSubtract"};
        case 0x6E: return {".", "NumpadDecimal"};
        case 0x6F: return {"/", "NumpadDivide"};
        case 0x90: return {"NumLock", "NumLock"};
        case 0x91: return {"ScrollLock", "ScrollLock"};
        case 0xA0: return {"Shift", "ShiftLeft"};
        case 0xA1: return {"Shift", "ShiftRight"};
        case 0xA2: return {"Control", "ControlLeft"};
        case 0xA3: return {"Control", "ControlRight"};
        case 0xA4: return {"Alt", "AltLeft"};
        case 0xA5: return {"Alt", "AltRight"};
        // For punctuation, shift picks the key's character, and the code names the key whatever
        // the shift: 0xBA gives ":" or ";" with code "Semicolon".
        case 0xBA: return {shift ? ":" : ";", "Semicolon"};
        case 0xBB: return {shift ? "+" : "=", "Equal"};
        case 0xBC: return {shift ? "<" : ",", "Comma"};
        case 0xBD: return {shift ? "_" : "-", "Minus"};
        case 0xBE: return {shift ? ">" : ".", "Period"};
        case 0xBF: return {shift ? "?" : "/", "Slash"};
        case 0xC0: return {shift ? "~" : "`", "Backquote"};
        case 0xDB: return {shift ? "{" : "[", "BracketLeft"};
        case 0xDC: return {shift ? "|" : "\\", "Backslash"};
        case 0xDD: return {shift ? "}" : "]", "BracketRight"};
        case 0xDE: return {shift ? "\"" : "'", "Quote"};
        // Any other code returns empty key and code names.
        default: return {};
    }
}

}  // namespace plat::web
