// Console transcripts of rc as line lists, for whole-transcript comparisons.
#pragma once

#include <string>
#include <vector>

/// The lines of a text (without their line ends); a final line end adds no empty line.
std::vector<std::string> Lines(const std::string& text);
/// The lines joined with "\n" (and a final "\n"), so a mismatch shows as one readable diff.
std::string Join(const std::vector<std::string>& lines);
/// An ordinary message as the console shows it: two blanks, then the text.
std::string Msg(const std::string& text);
/// Appends `more` to `lines`.
void Append(std::vector<std::string>& lines, const std::vector<std::string>& more);

/// The banner, its 16 "=" and the empty line that every run starts with.
std::vector<std::string> BannerLines();
/// "CommandLine:" and the echo of each argument, then the empty line.
std::vector<std::string> CommandLineLines(const std::vector<std::string>& args);
/// The usage text with the built-in keys and any further "/key help" lines, in key order.
std::vector<std::string> UsageLines(const std::vector<std::string>& furtherKeyLines = {});

/// The lines without the notes about unregistered keys (checked by their own tests).
std::vector<std::string> WithoutKeyNotes(const std::vector<std::string>& lines);
/// How many lines equal `line` exactly.
int CountLines(const std::vector<std::string>& lines, const std::string& line);
/// How many lines contain `part`.
int CountContaining(const std::vector<std::string>& lines, const std::string& part);
/// Index of the first line equal to `line` at or after `from`, -1 when none.
int IndexOf(const std::vector<std::string>& lines, const std::string& line, int from = 0);
/// The lines from the first equal to `first` (included) on; empty when none is.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first);
/// The summary line without its time text (" in 1.2 sec"), which depends on the machine.
std::string WithoutTimeText(const std::string& line);
std::vector<std::string> WithoutTimeText(std::vector<std::string> lines);
/// True when the line holds a time text " in <digits>.<digit> sec".
bool HasTimeText(const std::string& line);
/// The number N of a line "<head>N<tail>", -1 when the line has another form.
int NumberBetween(const std::string& line, const std::string& head, const std::string& tail);
/// The message "INFO: key '<key>' was not registered, ..." as the console shows it.
std::string KeyNote(const std::string& key);
