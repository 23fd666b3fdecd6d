// test_support.h: what the ksmaint unit tests share: a fresh temporary directory as the current
// one with the virtual console, on the common test support (whole files, player records).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maint.h"
#include "support/player_record.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/virtual_console.h"

// Each test runs in its own empty directory, with the virtual console (halt throws HaltCalled).
class MaintDir : public TempDirTest {
protected:
    MaintDir() : TempDirTest("ksmaint_unit") {}
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        virtual_console_start();
    }
};
