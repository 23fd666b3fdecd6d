// descriptions_test.cpp: the description editor on the virtual console in a fresh directory:
// creating the file, the browse screen, replacing in place and appending byte-exact, the rows of
// the add passes, and damaged and partial files.
#include "editor_test_support.h"

namespace {

// A 181-byte record: the text at offset 0, a pattern in every other byte.
std::string description_bytes(const std::string& text, uint8_t seed) {
    std::string r = patterned_record(181, seed);
    put_counted(r, 0, text);
    return r;
}

std::string replaced(std::string buffer, const std::string& text) {
    put_counted(buffer, 0, text);
    return buffer;
}

using DescriptionEditor = EditorDirTest;

TEST_F(DescriptionEditor, MissingOrEmptyFileShowsOnlyTheAddPrompt) {
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "empty file" : "missing file");
        std::filesystem::remove("KSDESC.DAT");
        if (exists)
            write_file("KSDESC.DAT", "");
        virtual_console_start();
        set_window(1, 4, 80, 22);
        virtual_type("N");
        edit_descriptions();
        EXPECT_TRUE(file_exists("KSDESC.DAT"));
        EXPECT_EQ(std::filesystem::file_size("KSDESC.DAT"), 0u);
        EXPECT_EQ(rows_shown(4, 7),
                  (std::vector<std::string>{"Edit Description", "", "Add new description [Y/N]==>", ""}));
        EXPECT_EQ(console.cursor_row, 7);
    }
}

// Each text from column 1; 80 and 160 characters leave an empty row; an empty text an empty row.
TEST_F(DescriptionEditor, BrowseRows) {
    const std::string filled = std::string(75, 'a') + std::string(5, ' ') + std::string(100, 'b');
    const std::string file = description_bytes("A quiet cove.", 1) + description_bytes("", 2) +
                             description_bytes(std::string(80, 'e'), 3) +
                             description_bytes(std::string(160, 's'), 4) + description_bytes(filled, 5);
    write_file("KSDESC.DAT", file);
    virtual_type("NNNNNN");
    edit_descriptions();
    const std::string prompt = "Edit this description?  [Y/N]==>";
    EXPECT_EQ(rows_shown(4, 22), (std::vector<std::string>{
                                     "Edit Description",
                                     "A quiet cove.",
                                     prompt,
                                     "",  // the empty description
                                     prompt,
                                     std::string(80, 'e'),
                                     "",
                                     prompt,
                                     std::string(80, 's'),
                                     std::string(80, 's'),
                                     "",
                                     prompt,
                                     std::string(75, 'a'),
                                     std::string(80, 'b'),
                                     std::string(20, 'b'),
                                     prompt,
                                     "",
                                     "Add new description [Y/N]==>",
                                     "",
                                 }));
    EXPECT_EQ(read_file("KSDESC.DAT"), file);
}

TEST_F(DescriptionEditor, ReplaceWritesInPlaceCarryingTheBytesBeyondTheText) {
    const std::string r0 = description_bytes("First", 0x10);
    const std::string r1 = description_bytes(std::string(150, 'L'), 0x20);
    const std::string r2 = description_bytes("Last", 0x30);
    write_file("KSDESC.DAT", r0 + r1 + r2);
    virtual_type("N" "Y" "Short one\r" "Y" + std::string(72, 'x') + " tail\r" "N");
    edit_descriptions();
    const std::string last_text = std::string(72, 'x') + std::string(8, ' ') + "tail";
    EXPECT_EQ(read_file("KSDESC.DAT"), r0 + replaced(r1, "Short one") + replaced(r2, last_text));
    EXPECT_EQ(virtual_keys_left(), 0);
    // The replaced last record ends the browse: the dialogue, then the add prompt.
    EXPECT_NE(virtual_transcript().find("DESCRIPTION==>\r\n" + std::string(72, 'x') + " tail\r\n\r\n"
                                        "Add new description [Y/N]==>\r\n"),
              std::string::npos);

    // Shown again, the filled text breaks its first row at the typed space.
    virtual_console_start();
    set_window(1, 4, 80, 22);
    write_file("KSDESC.DAT", replaced(r2, last_text));
    virtual_type("NN");
    edit_descriptions();
    EXPECT_EQ(rows_shown(5, 6), (std::vector<std::string>{std::string(72, 'x'), "tail"}));
}

// Two add passes: the key without a character at " ADD ANOTHER?" starts the second, its second
// code is the first character there, and the next prompt shares the row of " ADD ANOTHER?".
TEST_F(DescriptionEditor, AppendPasses) {
    const std::string r0 = description_bytes("Existing", 0x40);
    write_file("KSDESC.DAT", r0);
    virtual_type("N" "Y" "Sand\r");
    virtual_scan_key('R');
    virtual_type("ocks\r" "n");
    edit_descriptions();
    const std::string r1 = replaced(r0, "Sand");
    const std::string r2 = replaced(r1, "Rocks");
    EXPECT_EQ(read_file("KSDESC.DAT"), r0 + r1 + r2);
    EXPECT_EQ(rows_shown(9, 14), (std::vector<std::string>{
                                     " ENTER THE NEW TERRAIN DESCRIPTION:",
                                     "Sand",
                                     " ADD ANOTHER? [Y/N]==>  ENTER THE NEW TERRAIN DESCRIPTION:",
                                     "Rocks",
                                     " ADD ANOTHER? [Y/N]==>",
                                     "",
                                 }));
    EXPECT_EQ(console.cursor_row, 13);
    EXPECT_EQ(console.cursor_column, 24);
    EXPECT_EQ(virtual_keys_left(), 0);
}

TEST_F(DescriptionEditor, AddToAMissingFile) {
    virtual_type("Y" "Reef\r" "N");
    edit_descriptions();
    const std::string file = read_file("KSDESC.DAT");
    ASSERT_EQ(file.size(), 181u);
    EXPECT_EQ(file.substr(0, 5), "\x04Reef");
}

TEST_F(DescriptionEditor, DamagedLengthByteIsClamped) {
    std::string r0 = description_bytes(std::string(180, 'd'), 0x50);
    r0[0] = (char)181;
    const std::string r1 = description_bytes("Next", 0x60);
    write_file("KSDESC.DAT", r0 + r1);
    virtual_type("NNN");
    edit_descriptions();
    EXPECT_EQ(rows_shown(5, 9), (std::vector<std::string>{std::string(80, 'd'), std::string(80, 'd'),
                                                          std::string(20, 'd'),
                                                          "Edit this description?  [Y/N]==>", "Next"}));
    EXPECT_EQ(read_file("KSDESC.DAT"), r0 + r1);

    virtual_console_start();
    set_window(1, 4, 80, 22);
    virtual_type("Y" "New\r" "NN");
    edit_descriptions();
    EXPECT_EQ(read_file("KSDESC.DAT"), replaced(r0, "New") + r1);
}

TEST_F(DescriptionEditor, PartialTrailingRecordIsRuntimeError100) {
    const std::string file = description_bytes("Whole", 0x70) + std::string(180, 'p');
    write_file("KSDESC.DAT", file);
    virtual_type("N" "Y" "Never\r" "N");
    std::string out;
    EXPECT_EQ(run_editor(edit_descriptions, &out), 100);
    EXPECT_EQ(out.rfind("Runtime error 100 at 0204:", 0), 0u) << out;
    EXPECT_EQ(read_file("KSDESC.DAT"), file);
    EXPECT_NE(virtual_transcript().find("Whole"), std::string::npos);
    EXPECT_EQ(virtual_transcript().find("Add new description"), std::string::npos);
}

TEST_F(DescriptionEditor, UnopenableFileIsRuntimeError) {
    ASSERT_TRUE(std::filesystem::create_directory("KSDESC.DAT"));
    virtual_type("N");
    std::string out;
    int status = run_editor(edit_descriptions, &out);
    EXPECT_GT(status, 0);
    EXPECT_NE(status, 2);
    EXPECT_EQ(out.rfind("Runtime error ", 0), 0u) << out;
}

}  // namespace
