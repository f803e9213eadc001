// The settings file config.dat, the year file YEAR.dta and the program frame
// that every utility shares: start-up, the hand-back to the main program and
// the error report.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace talmero {

inline constexpr char kSettingsFile[] = "config.dat";
inline constexpr int kSettingsRecordLength = 627;
inline constexpr char kYearFile[] = "YEAR.dta";
inline constexpr int kYearRecordLength = 9;
inline constexpr int kProgramDirOffset = 585;
inline constexpr int kProgramDirWidth = 40;
inline constexpr char kMainProgram[] = "talmero";

// Record 1 of config.dat. The whole 627 bytes are kept as read; the fields
// are decoded from them. The utilities never write it.
struct SettingsRecord {
  std::array<std::uint8_t, kSettingsRecordLength> bytes{};
  int NormalFore = 0, NormalBack = 0;
  int TitleFore = 0, TitleBack = 0;
  int MessageFore = 0, MessageBack = 0;
  int ValueFore = 0, ValueBack = 0;
  int Value2Fore = 0, Value2Back = 0;
  std::string ProgramDir;  // the 40 bytes as stored

  static SettingsRecord Decode(const std::array<std::uint8_t, kSettingsRecordLength>& bytes);
};

// 14 when NormalFore is 15, otherwise 15.
int HighlightFore(const SettingsRecord& settings);
// ProgramDir without its trailing blanks (empty when all blank or never
// written).
std::string ProgramPathOf(const SettingsRecord& settings);

// What a program keeps for the whole run: the machine and the program-wide
// values that its routines share.
struct Context {
  explicit Context(Machine& m) : machine(m), screen(m.console), keys(m.keyboard), files(m.files) {}
  Machine& machine;
  Console& screen;
  Keyboard& keys;
  FileSystem& files;

  SettingsRecord Settings;
  int HighlightFore = 15;
  std::string ProgramPath;
  std::string EditBuffer;
  std::string MenuChoice;
  int ChosenCategory = 0;
};

// Reads config.dat record 1 (opened for reading and writing, so an absent
// file is created empty and gives all zeros).
SettingsRecord ReadSettingsRecord(FileSystem& files);
// ReadSettings into the context, with ProgramPath.
void ReadSettings(Context& context);

// Which function keys a program programs at start-up.
enum class FunctionKeys {
  kNone,     // the index rebuild
  kAbandon,  // F1 delivers "~"
  kAbandonAndSave,  // and F2 delivers code 19 (the start-balance programs)
};
// The start-up sequence: function keys, ReadSettings, HighlightFore.
void StartUp(Context& context, FunctionKeys keys);

// Starts ProgramPath + "talmero" in the current directory, in place of the
// running program. Does not return. The caller has closed its files.
[[noreturn]] void ReturnToMain(Context& context);

// Runs a program's flow on a machine: the program frame. A failure that the
// flow does not trap (PlatformError, an amount overflow, any other error)
// gives the terminal back, writes the error report naming it and ends with
// status 1, without starting the main program. The end of keyboard input ends
// with status 3. A flow that starts another program never returns here on
// the real machine; on the test machine the recorded start ends the run with
// status 0.
int RunProgram(Machine& machine, const std::string& name, const std::function<void(Context&)>& flow);

// The year file.
// Record n (1 or 2), 9 bytes as stored (zero bytes past the end).
std::string ReadYearRecord(RecordFile& year_file, int record);
// Record n := value left-aligned, blank padded to 9 bytes.
void WriteYearRecord(RecordFile& year_file, int record, std::string_view value);
// The data test: a year label whose numeric value is not 0.
bool HoldsAccounts(std::string_view year_label);

}  // namespace talmero
