// test_files.h: whole files as byte strings, and what is on disk: whether a name is there, a file's
// size, a directory's entries.
#pragma once
#include <string>
#include <vector>

// The bytes of the whole file, read in one call; empty when it cannot be read (no such file, a
// directory).
std::string read_file(const std::string& path);
// Writes bytes as the whole file path (created or cut); a failure is a test failure.
void write_file(const std::string& path, const std::string& bytes);

// Whether path leads to something: a link is followed, so a dangling link is not there.
bool file_exists(const std::string& path);
// Whether the name itself is there, a link (dangling or not) included.
bool link_exists(const std::string& path);
// The size of the file path leads to, or -1.
long long file_size(const std::string& path);
// The entries of the directory path, sorted, without "." and "..".
std::vector<std::string> directory_entries(const std::string& path = ".");

// The number of lines of text (its LF characters).
int line_count(const std::string& text);
// text without its first line that is exactly line (given with its LF), for a log in which the
// line of a process that ran beside the others may come anywhere; an empty string when text has
// no such line.
std::string without_line(const std::string& text, const std::string& line);

// An unnamed temporary file, open for reading and writing (closed on exec), or -1: for a stream
// that a test reads back.
int unnamed_file();
