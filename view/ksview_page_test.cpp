// ksview_page_test.cpp: ksview --html: the page's markup for display-file bytes, whole pages of a
// bulletin read back strictly and rendered by headless Chromium, and -o PAGE written as a new file
// that replaces the old page only when whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_path.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "view.h"

namespace fs = std::filesystem;

namespace {

// The page's text for bytes, given in one piece.
std::string page_text(const std::string& bytes, bool plain = false) {
    ViewState state;
    view_start(state, plain, page_output);
    std::string out;
    view_bytes(state, (const uint8_t*)bytes.data(), bytes.size(), out);
    view_finish(state, out);
    return out;
}

struct PageCase {
    const char* what;
    std::string bytes;
    std::string page;
};

// Markup characters become entities, control bytes their glyphs, each code a span of its colours.
TEST(PageBytes, MarkupIsEscapedAndCodesAreSpans) {
    const std::vector<PageCase> cases = {
        {"the five markup characters", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"a name that would close the block", "</pre><script>", "&lt;/pre&gt;&lt;script&gt;"},
        {"an entity typed in a name stays text", "&lt;", "&amp;lt;"},
        {"control bytes as glyphs, 0 as a blank", std::string("\x01\x1B\x00\x7F\r", 5), "☺← ⌂♪"},
        {"CR LF is a line end", "a\r\nb", "a\nb"},
        {"a code opens a span, the next one closes it",
         "\x16\x01\x03"
         "a\x16\x01\x0E"
         "b",
         "<span class=\"f3\">a</span><span class=\"f14\">b</span>"},
        {"a background", "\x16\x01\x1Fx", "<span class=\"f15 b1\">x</span>"},
        {"the blink bit is a bright background", "\x16\x01\xF0x",
         "<span class=\"f0 b15\">x</span>"},
        {"a malformed code is glyphs",
         "\x16"
         "<",
         "▬&lt;"},
        {"Ctrl-Z ends the text", "\x16\x01\x04<\x1A<script>", "<span class=\"f4\">&lt;</span>"},
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(page_text(c.bytes), c.page) << c.what;
    EXPECT_EQ(page_text("\x16\x01\x03<a>", true), "&lt;a&gt;") << "plain: no spans";
}

// ---------------------------------------------------------------------------------------------
// The page read back: only the page's own elements, in their places, text only in the title and
// the block, every markup character in the text escaped.

// A run of the block's text: the class of the span it stands in ("" outside one) and its text.
struct TextRun {
    std::string span_class;
    std::string text;
};

struct ReadPage {
    std::string error;  // the first thing that is not the page's own markup; empty when none
    std::string title;
    std::vector<TextRun> runs;

    std::string text() const {
        std::string all;
        for (const TextRun& run : runs)
            all += run.text;
        return all;
    }
};

// How a page is read: as ksview writes it, or as the browser serialises its DOM.
struct PageReading {
    std::vector<std::pair<std::string, std::string>> entities;
    bool quotes_escaped;              // a " or ' in text is a fault
    bool line_end_after_pre_dropped;  // the HTML parser drops one line end right after <pre>
};

const PageReading as_written = {
    {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}}, true, true};
const PageReading as_serialised = {
    {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\u00A0"}}, false, false};

// Each element of the page and the one it stands in.
const std::pair<const char*, const char*> page_elements[] = {
    {"html", ""},      {"head", "html"}, {"meta", "head"}, {"title", "head"},
    {"style", "head"}, {"body", "html"}, {"pre", "body"},  {"span", "pre"},
};

// The start tags of the page, attributes and all (spans apart).
const char* const page_start_tags[] = {
    "html lang=\"en\"",
    "head",
    "meta charset=\"utf-8\"",
    "meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src 'none'; style-src 'unsafe-inline'\"",
    "meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"",
    "title",
    "style",
    "body",
    "pre",
};

// The class of a span's start tag ("f3", "f15 b1"); empty when the tag is no such span.
std::string span_class(const std::string& tag) {
    const std::string lead = "span class=\"";
    if (tag.rfind(lead, 0) != 0 || tag.back() != '"')
        return "";
    std::string classes = tag.substr(lead.size(), tag.size() - lead.size() - 1);
    unsigned foreground = 99, background = 99;
    char rest[2];
    int fields = sscanf(classes.c_str(), "f%u b%u%1s", &foreground, &background, rest);
    bool known = (fields == 1 && foreground < 16 && classes == "f" + std::to_string(foreground)) ||
                 (fields == 2 && foreground < 16 && background >= 1 && background < 16 &&
                  classes == "f" + std::to_string(foreground) + " b" + std::to_string(background));
    return known ? classes : "";
}

// True when tag is one of page_start_tags.
bool is_page_start_tag(const std::string& tag) {
    for (const char* known : page_start_tags)
        if (tag == known)
            return true;
    return false;
}

// The element name of a tag's text ("span class=..." is "span", "/pre" is "pre").
std::string tag_name(const std::string& tag) {
    size_t start = tag[0] == '/' ? 1 : 0;
    size_t space = tag.find(' ');
    return tag.substr(start, space == std::string::npos ? std::string::npos : space - start);
}

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// The parent an element must stand in; null for an element that is not the page's.
const char* parent_of(const std::string& name) {
    for (const auto& [element, parent] : page_elements)
        if (name == element)
            return parent;
    return nullptr;
}

class PageReader {
public:
    PageReader(const std::string& page, const PageReading& reading)
        : page_(page), reading_(reading) {}

    ReadPage read() {
        const std::string doctype = "<!DOCTYPE html>";
        if (page_.rfind(doctype, 0) != 0)
            return fail("no <!DOCTYPE html> first");
        for (size_t at = doctype.size(); at < page_.size() && result_.error.empty();) {
            size_t tag_end = page_[at] == '<' ? page_.find('>', at) : at;
            if (page_[at] == '<' && tag_end == std::string::npos)
                return fail("a tag not closed");
            if (page_[at] == '<') {
                take_tag(page_.substr(at + 1, tag_end - at - 1));
                at = tag_end + 1;
            } else {
                size_t text_end = std::min(page_.find('<', at), page_.size());
                take_text(page_.substr(at, text_end - at));
                at = text_end;
            }
        }
        if (result_.error.empty() && (!open_.empty() || blocks_ != 1 || titles_ != 1))
            fail("the page does not end with its elements closed, one title and one block");
        return result_;
    }

private:
    ReadPage fail(const std::string& error) {
        if (result_.error.empty())
            result_.error = error;
        return result_;
    }

    // A start or end tag: one of the page's, in its place.
    void take_tag(const std::string& tag) {
        std::string name = tag_name(tag);
        const char* parent = parent_of(name);
        if (parent == nullptr) {
            fail("an element that is not the page's: <" + tag + ">");
        } else if (tag[0] == '/') {
            if (open_.empty() || open_.back() != name || name == "meta")
                fail("an end tag out of place: <" + tag + ">");
            else
                open_.pop_back();
        } else if ((open_.empty() ? "" : open_.back()) != parent) {
            fail("<" + tag + "> outside <" + parent + ">");
        } else if (name == "span" ? span_class(tag).empty() : !is_page_start_tag(tag)) {
            fail("a tag that is not the page's: <" + tag + ">");
        } else if (name != "meta") {
            open_.push_back(name);
            current_class_ = name == "span" ? span_class(tag) : "";
            blocks_ += name == "pre";
            titles_ += name == "title";
            skip_line_end_ = name == "pre" && reading_.line_end_after_pre_dropped;
        }
    }

    // Text: in the title and the block decoded, in the style taken as it is, elsewhere only blanks.
    void take_text(std::string text) {
        std::string where = open_.empty() ? "" : open_.back();
        if (skip_line_end_ && text[0] == '\n')
            text.erase(0, 1);
        skip_line_end_ = false;
        if (where == "style")
            return;
        if (where != "title" && where != "pre" && where != "span") {
            if (text.find_first_not_of(" \n") != std::string::npos)
                fail("text outside the title and the block: " + text);
            return;
        }
        std::string decoded;
        for (size_t at = 0; at < text.size(); at++) {
            if (text[at] == '&') {
                decoded += entity_at(text, at);
            } else if (text[at] == '>' || (reading_.quotes_escaped && is_quote(text[at]))) {
                fail(std::string("a markup character not escaped: ") + text[at]);
            } else {
                decoded += text[at];
            }
        }
        if (where == "title")
            result_.title += decoded;
        else
            result_.runs.push_back({where == "span" ? current_class_ : "", decoded});
    }

    // The character of the entity at text[at], at moved to its ';'.
    std::string entity_at(const std::string& text, size_t& at) {
        for (const auto& [entity, character] : reading_.entities) {
            if (text.compare(at, entity.size(), entity) == 0) {
                at += entity.size() - 1;
                return character;
            }
        }
        fail("an & that is no entity of the page: " + text.substr(at, 8));
        return "";
    }

    const std::string& page_;
    const PageReading& reading_;
    ReadPage result_;
    std::vector<std::string> open_;
    std::string current_class_;
    int blocks_ = 0, titles_ = 0;
    bool skip_line_end_ = false;
};

ReadPage read_page(const std::string& page, const PageReading& reading) {
    return PageReader(page, reading).read();
}

// The lines of text, each without its line end.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The class of the span each line starts in, for the lines that start with text.
std::vector<std::string> line_classes(const ReadPage& page) {
    std::vector<std::string> classes;
    bool line_start = true;
    for (const TextRun& run : page.runs) {
        for (char c : run.text) {
            if (line_start && c != '\n')
                classes.push_back(run.span_class);
            line_start = c == '\n';
        }
    }
    return classes;
}

// ---------------------------------------------------------------------------------------------
// A bulletin as ksmaint lays it out (red bars, the yellow header, a cyan row per player), whose
// players' names hold markup, quotes and every byte value.

const std::string code_red = "\x16\x01\x04", code_yellow = "\x16\x01\x0E",
                  code_cyan = "\x16\x01\x03";
const std::string header =
    "  RANK           NAME                            LOCATION        LEVEL        ";
const std::string markup_name = "</pre><script>alert(1)</script>";
const std::string quotes_name = "\"Zo\x89\" O'Neil & <b>Co</b>";

std::string bar() {
    return code_red + std::string(79, '\xDF') + "\r\n";
}

std::string bulletin_row(int rank, const std::string& name) {
    std::string padded = name + std::string(name.size() < 31 ? 31 - name.size() : 0, ' ');
    return code_cyan + "   " + std::to_string(rank) + "            " + padded + "     " +
           std::to_string(12000 - rank) + "          12\r\n";
}

// Every byte value but 0x1A, the end of the text, which comes last, before text not shown.
std::string bulletin_bytes() {
    std::string every_byte;
    for (int code = 0; code < 256; code++)
        if (code != 0x1A)
            every_byte += (char)code;
    return bar() + code_yellow + header + "\r\n" + bar() + bulletin_row(1, markup_name) +
           bulletin_row(2, quotes_name) + bulletin_row(3, every_byte.substr(0, 85)) +
           bulletin_row(4, every_byte.substr(85, 85)) + bulletin_row(5, every_byte.substr(170)) +
           bar() + "\x1A<script>alert(2)</script>\r\n";
}

// The bulletin's name: markup and quotes there too, for the title.
const std::string bulletin_name = "KStop5 <i>&\"'.ans";
const std::string bulletin_title = "KStop5 &lt;i&gt;&amp;&quot;&#39;.ans";

// Each test in a directory of its own holding the bulletin.
class KsviewPage : public TempDirTest {
protected:
    KsviewPage() : TempDirTest("ksview_page") {}

    void SetUp() override {
        TempDirTest::SetUp();
        write_file(bulletin_name, bulletin_bytes());
    }

    RunResult ksview(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
        std::vector<std::string> argv = {ks_program("ksview")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_caught(argv, options);
    }

    // The page of the bulletin on standard output.
    std::string page() {
        RunResult result = ksview({"--html", bulletin_name});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    // The terminal's --plain text of the bulletin.
    std::string plain() { return ksview({"--plain", bulletin_name}).out; }
};

// Read back strictly, the page is only its own elements, its title the file's name, its text
// ksview --plain's line for line, each line in the span of the colour the terminal shows; with
// --plain the page has no span and the same text. The names' markup is text.
TEST_F(KsviewPage, PageTextIsThePlainTextLineForLine) {
    const std::string written = page();
    ReadPage read = read_page(written, as_written);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(written.find(bulletin_title), written.find("<title>") + 7) << "the title escaped";
    EXPECT_EQ(read.title, bulletin_name);
    const std::string plain_text = plain();
    EXPECT_EQ(plain_text.find("alert(2)"), std::string::npos);
    EXPECT_EQ(lines_of(read.text()), lines_of(plain_text));
    EXPECT_EQ(read.text(), plain_text);
    // Bar, header, bar, the rows (the every-byte names break their rows into more lines), bar.
    std::vector<std::string> classes = line_classes(read);
    ASSERT_GE(classes.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(classes.begin(), classes.begin() + 5),
              (std::vector<std::string>{"f4", "f14", "f4", "f3", "f3"}));
    EXPECT_EQ(classes.back(), "f4");

    RunResult plain_page = ksview({"--html", "--plain", bulletin_name});
    EXPECT_EQ(plain_page.status, 0);
    ReadPage read_plain = read_page(plain_page.out, as_written);
    ASSERT_EQ(read_plain.error, "");
    EXPECT_EQ(read_plain.text(), plain_text);
    for (const TextRun& run : read_plain.runs)
        EXPECT_EQ(run.span_class, "");
    EXPECT_EQ(ksview({"--html", "--color=never", bulletin_name}).out, plain_page.out);
}

// The reader itself refuses what is not the page's own markup.
TEST(PageReader, RefusesMarkupThatIsNotThePages) {
    const std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>t</title>\n</head>\n<body>\n<pre>\n";
    const std::string tail = "</pre>\n</body>\n</html>\n";
    EXPECT_EQ(read_page(head + "a &amp; b\n" + tail, as_written).error, "");
    for (const char* text : {"<script>x</script>", "a > b", "O'Neil", "a & b", "&nbsp;",
                             "<span class=\"f16\">x</span>", "<span class=\"f1\">x", "</pre><pre>"})
        EXPECT_NE(read_page(head + text + tail, as_written).error, "") << text;
}

// ---------------------------------------------------------------------------------------------
// The page in a real browser.

// The path of the chromium command, or empty when it is not on PATH.
std::string chromium_path() {
    RunResult found = run_shell("command -v chromium");
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

// A screenshot's pixels, RGB, row after row; empty when the file could not be read.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return &rgb[3 * ((size_t)y * width + x)]; }
};

Screenshot read_png(const std::string& path) {
    Screenshot shot;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return shot;
    image.format = PNG_FORMAT_RGB;
    shot.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        shot.rgb.clear();
        return shot;
    }
    shot.width = (int)image.width;
    shot.height = (int)image.height;
    return shot;
}

// A pixel's colour as a letter: k black, r red, y yellow, c cyan, ? any other. Glyph edges are
// the colour blended with black, so the letter goes by the channels' ratios.
char hue(const uint8_t* pixel) {
    int r = pixel[0], g = pixel[1], b = pixel[2];
    int top = std::max({r, g, b});
    if (top < 48)
        return 'k';
    if (r > 2 * g && r > 2 * b)
        return 'r';
    if (r > 2 * b && g > 2 * b && std::abs(r - g) < top / 4)
        return 'y';
    if (g > 2 * r && b > 2 * r && std::abs(g - b) < top / 4)
        return 'c';
    return '?';
}

// The terminal's cells: for each line of ksview --color's output, each character's colour letter
// (from its SGR foreground: 31 red, 93 yellow, 36 cyan; ' ' for a blank).
std::vector<std::string> terminal_colours(const std::string& coloured) {
    std::vector<std::string> lines(1);
    char colour = '?';
    for (size_t at = 0; at < coloured.size();) {
        unsigned char lead = (unsigned char)coloured[at];
        if (lead == 0x1B) {
            size_t end = coloured.find('m', at);
            int foreground = atoi(coloured.c_str() + at + 2);
            colour = foreground == 31 ? 'r' : foreground == 93 ? 'y' : foreground == 36 ? 'c' : '?';
            at = end + 1;
        } else if (lead == '\n') {
            lines.emplace_back();
            at++;
        } else {
            lines.back() += lead == ' ' ? ' ' : colour;
            at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
    }
    return lines;
}

// The pixels' letters inside one cell of the block (its edges left out, where a neighbour's glyph
// may reach), the block's cells cell_width wide and 20 pixels high from (8, 8), as the page's
// style puts them.
std::string cell_hues(const Screenshot& shot, double cell_width, int row, int column) {
    std::string hues;
    int x0 = (int)std::ceil(8 + column * cell_width) + 1;
    int x1 = (int)std::floor(8 + (column + 1) * cell_width) - 1;
    for (int y = 8 + 20 * row + 1; y < 8 + 20 * row + 19; y++)
        for (int x = x0; x < x1; x++)
            hues += hue(shot.at(x, y));
    return hues;
}

// One start of headless Chromium on the page written by -o: its DOM, serialised, is only the
// page's elements (no script made of a name), its title the file's name and its text the same as
// ksview --plain's; its screenshot shows each cell of the bars, the header and the first two rows
// in the colour the terminal gives it (red, yellow, cyan), and the blanks black.
TEST_F(KsviewPage, ChromiumShowsTheTextInTheTerminalsColours) {
    const std::string chromium = chromium_path();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not on PATH (scripts/deps.sh --test installs it)";
    RunResult written = ksview({"--html", "-o", "top5.html", bulletin_name});
    ASSERT_EQ(written.status, 0) << written.err;
    ScopedTempDir profile("ksview_chromium");
    std::vector<std::string> argv = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.string(),
                                     "--hide-scrollbars",
                                     "--force-device-scale-factor=1",
                                     "--window-size=800,300",
                                     "--timeout=20000",
                                     "--screenshot=" + dir + "/top5.png",
                                     "--dump-dom",
                                     "file://" + dir + "/top5.html"};
    if (geteuid() == 0)
        argv.insert(argv.begin() + 1, "--no-sandbox");
    RunResult browser = run_caught(argv);
    ASSERT_EQ(browser.status, 0) << browser.err;

    ReadPage dom = read_page(browser.out, as_serialised);
    ASSERT_EQ(dom.error, "") << browser.out;
    EXPECT_EQ(dom.title, bulletin_name);
    EXPECT_EQ(lines_of(dom.text()), lines_of(plain()));

    Screenshot shot = read_png(dir + "/top5.png");
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 300);
    // The cells' width from the first bar's 79 red cells.
    int first = shot.width, last = -1;
    for (int y = 8; y < 28; y++)
        for (int x = 0; x < shot.width; x++)
            if (hue(shot.at(x, y)) == 'r')
                first = std::min(first, x), last = std::max(last, x);
    ASSERT_NEAR(first, 8, 1) << "the bar starts at the block's padding";
    double cell_width = (last + 1 - first) / 79.0;
    ASSERT_GT(cell_width, 6.0);
    ASSERT_LT(8 + 80 * cell_width, shot.width);

    std::vector<std::string> terminal = terminal_colours(ksview({"--color", bulletin_name}).out);
    ASSERT_GE(terminal.size(), 5u);
    EXPECT_EQ(terminal[1].substr(0, 6), "  yyyy") << "the header is yellow on the terminal";
    EXPECT_EQ(terminal[3].substr(16, 31), std::string(31, 'c')) << "the name is cyan";
    for (int row = 0; row < 5; row++) {
        for (int column = 0; column < 80; column++) {
            char expected = column < (int)terminal[row].size() ? terminal[row][column] : ' ';
            std::string hues = cell_hues(shot, cell_width, row, column);
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
            if (expected == ' ') {
                EXPECT_EQ(hues.find_first_not_of('k'), std::string::npos) << "a blank is black";
            } else {
                EXPECT_NE(hues.find(expected), std::string::npos) << "the glyph is " << expected;
                EXPECT_EQ(hues.find_first_not_of(std::string("k") + expected), std::string::npos)
                    << "nothing but " << expected;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// -o PAGE.

// A new PAGE takes its mode from the umask; an existing one keeps mode, owner and group; either
// is the page of standard output, and no temp is left beside it.
TEST_F(KsviewPage, OutputPageTakesTheUmaskOrKeepsModeOwnerAndGroup) {
    const std::string expected = page();
    RunResult made = run_shell("umask 027 && " + shell_quote(ks_program("ksview")) +
                               " --html -o new.html " + shell_quote(bulletin_name));
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out + made.err, "");
    EXPECT_EQ(read_file("new.html"), expected);
    struct stat st;
    ASSERT_EQ(stat("new.html", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    write_file("old.html", "the old page");
    ASSERT_EQ(chmod("old.html", 0604), 0);
    bool root_user = geteuid() == 0;
    if (root_user) {
        ASSERT_EQ(chown("old.html", 65534, 65534), 0);
    }
    RunResult replaced = ksview({"--html", "-o", "OLD.HTML", bulletin_name});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(read_file("old.html"), expected) << "the name matched without regard to case";
    ASSERT_EQ(stat("old.html", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root_user) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{bulletin_name, "new.html", "old.html"}));
}

// A page that cannot be written whole (beyond the file-size limit, on a full disk), or whose file
// cannot be read, leaves the old page as it was and no temp; the status and the one line say
// which failed.
TEST_F(KsviewPage, FailedWriteLeavesTheOldPage) {
    const std::string old_page = "the old page\n";
    ASSERT_GT(page().size(), 2048u);
    struct Case {
        const char* what;
        std::string page;
        std::string file;
        long long file_size_limit;
        int status;
        std::string err;
    };
    std::vector<Case> cases = {
        {"beyond the file-size limit", "top5.html", bulletin_name, 2048, 74,
         "ksview: top5.html: disk write error (disk full)\n"},
        {"the file cannot be read on", "top5.html", "/proc/self/mem", -1, 2,
         "ksview: /proc/self/mem: " + std::string(strerror(EIO)) + "\n"},
    };
    if (mount_tmpfs("disk", 64)) {
        write_file("disk/top5.html", old_page);
        int fill = open("disk/fill", O_WRONLY | O_CREAT, 0644);
        std::string block(4096, 'x');
        while (write(fill, block.data(), block.size()) > 0) {
        }
        close(fill);
        cases.push_back({"on a full disk", "disk/top5.html", bulletin_name, -1, 74,
                         "ksview: disk/top5.html: disk write error (disk full)\n"});
    } else {
        std::cout << "[ SKIPPED  ] the full disk: cannot mount a tmpfs here (needs root)\n";
    }
    write_file("top5.html", old_page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string where = fs::path(c.page).parent_path().string();
        const std::vector<std::string> entries = directory_entries(where.empty() ? "." : where);
        RunOptions options;
        options.file_size_limit = c.file_size_limit;
        RunResult result = ksview({"--html", "-o", c.page, c.file}, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(c.page), old_page);
        EXPECT_EQ(directory_entries(where.empty() ? "." : where), entries) << "no temp left";
    }
}

// Run as root after ksmaint (the service's ExecStartPost=), ksview publishes no file through a
// link that another user put under the file's name in a directory others may write: the link is
// refused, and no page is made.
TEST_F(KsviewPage, RootPublishesNothingThroughAnotherUsersLink) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (a second user plants the link)";
    write_file("secret", "root's secret\r\n");
    ASSERT_EQ(chmod("secret", 0600), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    RunResult planted =
        run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups ln -s secret KSMSGTXT.ANS");
    ASSERT_EQ(planted.status, 0) << planted.err;
    RunResult result = ksview({"--html", "-o", "news.html", "KSMSGTXT.ANS"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "ksview: KSMSGTXT.ANS: access denied\n");
    EXPECT_FALSE(file_exists("news.html"));
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"KSMSGTXT.ANS", bulletin_name, "secret"}));
}

// --html takes one file and -o is for it; -o naming the file shown is refused before anything is
// written.
TEST_F(KsviewPage, RefusedArguments) {
    write_file("other.ans", "x\r\n");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--html", bulletin_name, "other.ans"},
                                               {"-o", "top5.html", bulletin_name},
                                               {"--html", bulletin_name, "-o"},
                                               {"--html", "-o", "OTHER.ANS", "other.ans"}}) {
        RunResult refused = ksview(arguments);
        EXPECT_EQ(refused.status, 64) << arguments.back();
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(line_count(refused.err), 1) << refused.err;
    }
    EXPECT_EQ(read_file("other.ans"), "x\r\n");
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{bulletin_name, "other.ans"}));
}

}  // namespace
