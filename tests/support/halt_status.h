// halt_status.h: a step of the code under test run until it halts. In the tests halt throws
// HaltCalled (virtual_console.h, or a halt_hook of the test's own) instead of ending the process.
#pragma once
#include <functional>

#include "halt.h"
#include "virtual_console.h"

// What halt_status gives for a step that did not halt.
constexpr int step_returned = -1;
constexpr int keys_ran_out = -2;

// Runs step; returns the status that halt was called with, step_returned when the step returned,
// or keys_ran_out when it asked for a key after the queued ones (KeysExhausted).
inline int halt_status(const std::function<void()>& step) {
    try {
        step();
    } catch (const HaltCalled& halt) {
        return halt.status;
    } catch (const KeysExhausted&) {
        return keys_ran_out;
    }
    return step_returned;
}
