// terminal_keys_fuzz.cpp: the terminal's key decoder fed random bytes, as the terminal back end
// feeds it: the input is walked key by key, asking again with timed_out once a key needs more bytes
// than there are. Every answer uses bytes only when it is no "need more" (and never past the
// end), a key is either a character or a key without one, and an answer given on a part of the
// bytes is the one given on all of them: more bytes never change a key already decided.
#include "fuzz_support.h"
#include "terminal_keys.h"

namespace {

// The decoder's answers are equal in every field.
bool same(const KeyDecode& a, const KeyDecode& b) {
    return a.result == b.result && a.used == b.used && a.key.code == b.key.code &&
           a.key.scan == b.key.scan;
}

// Checks one answer on length bytes.
void check_answer(const KeyDecode& d, int length, bool timed_out) {
    if (d.result == key_need_more) {
        fuzz_check(!timed_out);
        fuzz_check(d.used == 0);
        return;
    }
    fuzz_check(d.used >= 1 && d.used <= length);
    if (d.result == key_found)
        fuzz_check((d.key.code == 0) != (d.key.scan == 0));
    fuzz_check(!d.key.pasted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int type_ahead_size = 4096;  // the terminal back end's buffer
    int length = size < (size_t)type_ahead_size ? (int)size : type_ahead_size;
    int at = 0;
    while (at < length) {
        const uint8_t* bytes = data + at;
        int left = length - at;
        KeyDecode all = decode_key(bytes, left, false);
        check_answer(all, left, false);
        for (int part = 1; part < left && part <= 16; part++) {
            KeyDecode shorter = decode_key(bytes, part, false);
            check_answer(shorter, part, false);
            if (shorter.result != key_need_more)
                fuzz_check(same(shorter, all));
        }
        if (all.result == key_need_more) {
            all = decode_key(bytes, left, true);
            check_answer(all, left, true);
        }
        at += all.used;
    }
    return 0;
}
