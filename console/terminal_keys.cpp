// terminal_keys.cpp: the tables of escape sequences and of Alt keys, and the decoder of terminal
// input bytes.
#include "terminal_keys.h"

#include <cstdio>
#include <cstring>

#include "case_fold.h"
#include "cp437.h"
#include "screen.h"
#include "utf8.h"

namespace {

constexpr uint8_t esc = 0x1B;

// One key's PC scan codes: plain, with Shift, with Ctrl, with Alt.
struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};

constexpr ScanCodes up = {72, 72, 141, 152};
constexpr ScanCodes down = {80, 80, 145, 160};
constexpr ScanCodes right = {77, 77, 116, 157};
constexpr ScanCodes left = {75, 75, 115, 155};
constexpr ScanCodes home = {71, 71, 119, 151};
constexpr ScanCodes end = {79, 79, 117, 159};
constexpr ScanCodes page_up = {73, 73, 132, 153};
constexpr ScanCodes page_down = {81, 81, 118, 161};
constexpr ScanCodes insert = {82, 82, 146, 162};
constexpr ScanCodes del = {83, 83, 147, 163};
constexpr ScanCodes back_tab = {15, 15, 15, 15};
constexpr ScanCodes f1 = {59, 84, 94, 104};
constexpr ScanCodes f2 = {60, 85, 95, 105};
constexpr ScanCodes f3 = {61, 86, 96, 106};
constexpr ScanCodes f4 = {62, 87, 97, 107};
constexpr ScanCodes f5 = {63, 88, 98, 108};
constexpr ScanCodes f6 = {64, 89, 99, 109};
constexpr ScanCodes f7 = {65, 90, 100, 110};
constexpr ScanCodes f8 = {66, 91, 101, 111};
constexpr ScanCodes f9 = {67, 92, 102, 112};
constexpr ScanCodes f10 = {68, 93, 103, 113};
constexpr ScanCodes f11 = {133, 135, 137, 139};
constexpr ScanCodes f12 = {134, 136, 138, 140};

struct KeySequence {
    const char* bytes;  // without modifier: a modified key sends ESC [ 1 ; m X or ESC [ n ; m ~
    ScanCodes scan;
};

// The sequences of xterm, tmux, screen and the Linux console, in both cursor-key modes.
const KeySequence key_sequences[] = {
    {"\x1b[A", up},          // ESC [ A
    {"\x1bOA", up},          // ESC O A
    {"\x1b[B", down},        // ESC [ B
    {"\x1bOB", down},        // ESC O B
    {"\x1b[C", right},       // ESC [ C
    {"\x1bOC", right},       // ESC O C
    {"\x1b[D", left},        // ESC [ D
    {"\x1bOD", left},        // ESC O D
    {"\x1b[H", home},        // ESC [ H
    {"\x1bOH", home},        // ESC O H
    {"\x1b[1~", home},       // ESC [ 1 ~   tmux, screen, Linux console
    {"\x1b[7~", home},       // ESC [ 7 ~   rxvt
    {"\x1b[F", end},         // ESC [ F
    {"\x1bOF", end},         // ESC O F
    {"\x1b[4~", end},        // ESC [ 4 ~   tmux, screen, Linux console
    {"\x1b[8~", end},        // ESC [ 8 ~   rxvt
    {"\x1b[2~", insert},     // ESC [ 2 ~
    {"\x1b[3~", del},        // ESC [ 3 ~
    {"\x1b[5~", page_up},    // ESC [ 5 ~
    {"\x1b[6~", page_down},  // ESC [ 6 ~
    {"\x1b[Z", back_tab},    // ESC [ Z     Shift-Tab
    {"\x1bOP", f1},          // ESC O P
    {"\x1bOQ", f2},          // ESC O Q
    {"\x1bOR", f3},          // ESC O R
    {"\x1bOS", f4},          // ESC O S
    {"\x1b[P", f1},          // ESC [ 1 ; m P   F1 with a modifier
    {"\x1b[Q", f2},          // ESC [ 1 ; m Q
    {"\x1b[R", f3},          // ESC [ 1 ; m R
    {"\x1b[S", f4},          // ESC [ 1 ; m S
    {"\x1b[11~", f1},        // ESC [ 1 1 ~  rxvt, PuTTY
    {"\x1b[12~", f2},        // ESC [ 1 2 ~
    {"\x1b[13~", f3},        // ESC [ 1 3 ~
    {"\x1b[14~", f4},        // ESC [ 1 4 ~
    {"\x1b[[A", f1},         // ESC [ [ A    Linux console
    {"\x1b[[B", f2},         // ESC [ [ B
    {"\x1b[[C", f3},         // ESC [ [ C
    {"\x1b[[D", f4},         // ESC [ [ D
    {"\x1b[[E", f5},         // ESC [ [ E
    {"\x1b[15~", f5},        // ESC [ 1 5 ~
    {"\x1b[17~", f6},        // ESC [ 1 7 ~
    {"\x1b[18~", f7},        // ESC [ 1 8 ~
    {"\x1b[19~", f8},        // ESC [ 1 9 ~
    {"\x1b[20~", f9},        // ESC [ 2 0 ~
    {"\x1b[21~", f10},       // ESC [ 2 1 ~
    {"\x1b[23~", f11},       // ESC [ 2 3 ~
    {"\x1b[24~", f12},       // ESC [ 2 4 ~
};

// Alt with a character key: the terminal sends Esc, then the key's character. The PC's Alt scan
// codes; an upper-case letter (Alt with Shift) gives the same code as its lower case.
struct AltKey {
    uint8_t character;
    uint8_t scan;
};

const AltKey alt_keys[] = {
    {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13},  // ESC q   ESC w   ESC e   ESC r
    {'t', 0x14}, {'y', 0x15}, {'u', 0x16}, {'i', 0x17},  // ESC t   ESC y   ESC u   ESC i
    {'o', 0x18}, {'p', 0x19},                            // ESC o   ESC p
    {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},  // ESC a   ESC s   ESC d   ESC f
    {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25},  // ESC g   ESC h   ESC j   ESC k
    {'l', 0x26},                                         // ESC l
    {'z', 0x2C}, {'x', 0x2D}, {'c', 0x2E}, {'v', 0x2F},  // ESC z   ESC x   ESC c   ESC v
    {'b', 0x30}, {'n', 0x31}, {'m', 0x32},               // ESC b   ESC n   ESC m
    {'1', 0x78}, {'2', 0x79}, {'3', 0x7A}, {'4', 0x7B},  // ESC 1   ESC 2   ESC 3   ESC 4
    {'5', 0x7C}, {'6', 0x7D}, {'7', 0x7E}, {'8', 0x7F},  // ESC 5   ESC 6   ESC 7   ESC 8
    {'9', 0x80}, {'0', 0x81}, {'-', 0x82}, {'=', 0x83},  // ESC 9   ESC 0   ESC -   ESC =
};

// The Alt scan code of the character that followed an Esc, or 0 when it is none of alt_keys.
uint8_t alt_scan_code(uint8_t character) {
    for (const AltKey& key : alt_keys)
        if (fold_case((char)key.character) == fold_case((char)character))
            return key.scan;
    return 0;
}

// The scan code of a sequence whose unmodified form is base, with the xterm modifier parameter
// (1 none, then 1 + bits: 1 Shift, 2 Alt, 4 Ctrl). Alt wins over Ctrl over Shift, as on the PC.
// Returns 0 when base is not in the table.
uint8_t scan_code_for(const char* base, int modifier) {
    for (const KeySequence& s : key_sequences) {
        if (std::strcmp(s.bytes, base) != 0)
            continue;
        int bits = modifier - 1;
        if (bits & 2)
            return s.scan.alt;
        if (bits & 4)
            return s.scan.ctrl;
        if (bits & 1)
            return s.scan.shift;
        return s.scan.plain;
    }
    return 0;
}

KeyDecode found(int used, uint8_t code, uint8_t scan) {
    return KeyDecode{key_found, used, KeyEvent{code, scan}};
}

KeyDecode dropped(int used) {
    return KeyDecode{key_dropped, used, KeyEvent{0, 0}};
}

KeyDecode need_more() {
    return KeyDecode{key_need_more, 0, KeyEvent{0, 0}};
}

// The Esc key alone; what follows it is read as keys of its own.
KeyDecode escape_key() {
    return found(1, esc, 0);
}

// Looks up a complete sequence of `used` bytes, ESC intro params final, where params holds up to
// two numbers (count of them in count; an omitted number is 1).
KeyDecode lookup_sequence(int used, uint8_t intro, const int* params, int count, uint8_t final) {
    char base[16];
    int modifier = 1;
    if (final == '~') {
        if (count == 1 && params[0] == 200)
            return KeyDecode{key_paste_start, used, KeyEvent{0, 0}};
        if (count == 1 && params[0] == 201)
            return KeyDecode{key_paste_end, used, KeyEvent{0, 0}};
        if (count < 1 || params[0] > 99)
            return dropped(used);
        modifier = count == 2 ? params[1] : 1;
        std::snprintf(base, sizeof base, "\x1b%c%u~", intro, (unsigned)params[0] % 100);
    } else {
        if (count == 2) {
            if (params[0] != 1)
                return dropped(used);
            modifier = params[1];
        } else if (count == 1) {
            // ESC O m P (old xterm) carries only the modifier; ESC [ 1 X is the plain key.
            if (intro == 'O')
                modifier = params[0];
            else if (params[0] != 1)
                return dropped(used);
        }
        std::snprintf(base, sizeof base, "\x1b%c%c", intro, final);
    }
    if (modifier < 1 || modifier > 16)
        return dropped(used);
    uint8_t scan = scan_code_for(base, modifier);
    return scan ? found(used, 0, scan) : dropped(used);
}

// Decodes a sequence that starts ESC [ or ESC O: parameters (digits and ';'), then a final byte.
KeyDecode decode_sequence(const uint8_t* bytes, int length, bool timed_out) {
    uint8_t intro = bytes[1];
    if (intro == '[' && length >= 3 && bytes[2] == '[') {
        // Linux console function keys: ESC [ [ letter.
        if (length < 4)
            return timed_out ? escape_key() : need_more();
        char base[5] = {(char)esc, '[', '[', (char)bytes[3], 0};
        uint8_t scan = scan_code_for(base, 1);
        return scan ? found(4, 0, scan) : dropped(4);
    }
    int params[2] = {1, 1};  // an omitted number is 1
    int count = 0;           // numbers seen, omitted ones included
    bool in_number = false;
    bool unusable = false;
    for (int i = 2; i < length; i++) {
        uint8_t b = bytes[i];
        if (b >= '0' && b <= '9') {
            if (count == 0)
                count = 1;
            if (count > 2)
                continue;
            if (!in_number)
                params[count - 1] = 0;
            in_number = true;
            if (params[count - 1] < 10000)
                params[count - 1] = params[count - 1] * 10 + (b - '0');
        } else if (b == ';') {
            count = (count == 0 ? 1 : count) + 1;
            in_number = false;
            if (count > 2)
                unusable = true;
        } else if (b >= 0x20 && b <= 0x3F) {
            unusable = true;  // private markers and intermediates: not a key this table knows
        } else if (b >= 0x40 && b <= 0x7E) {
            if (unusable)
                return dropped(i + 1);
            return lookup_sequence(i + 1, intro, params, count, b);
        } else {
            // A control byte or a character inside: not a sequence after all.
            return escape_key();
        }
    }
    if (!timed_out)
        return need_more();
    // Nothing came after ESC O: that is Alt with Shift and O, not the start of a key sequence.
    if (intro == 'O' && length == 2)
        return found(2, 0, alt_scan_code('O'));
    return escape_key();
}

// Decodes one UTF-8 character into its CP437 code.
KeyDecode decode_utf8(const uint8_t* bytes, int length, bool timed_out) {
    uint32_t code_point;
    int size = utf8_decode(bytes, length, &code_point);
    if (size == 0)
        return timed_out ? dropped(length) : need_more();
    if (size < 0)
        return dropped(-size);  // the byte that broke it starts the next key
    int code = cp437_from_unicode(code_point);
    return code < 0 ? dropped(size) : found(size, (uint8_t)code, 0);
}

}  // namespace

KeyDecode decode_key(const uint8_t* bytes, int length, bool timed_out) {
    uint8_t first = bytes[0];
    if (first == esc) {
        if (length == 1)
            return timed_out ? escape_key() : need_more();
        if (bytes[1] == '[' || bytes[1] == 'O')
            return decode_sequence(bytes, length, timed_out);
        if (uint8_t scan = alt_scan_code(bytes[1]))
            return found(2, 0, scan);
        return escape_key();
    }
    if (first == interrupt_byte)
        return KeyDecode{key_interrupt, 1, KeyEvent{0, 0}};
    if (first == 0x7F)
        return found(1, 8, 0);  // the Backspace key of a Linux terminal sends DEL
    if (first == 0)
        return found(1, 0, 3);  // Ctrl-@ (Ctrl-Space), as the PC delivers it
    if (first < 0x80)
        return found(1, first, 0);
    return decode_utf8(bytes, length, timed_out);
}
