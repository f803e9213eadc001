#include "common/settings.h"

#include <exception>
#include <ostream>

#include "common/amount.h"
#include "common/bytes.h"
#include "platform/error.h"

namespace talmero {

SettingsRecord SettingsRecord::Decode(const std::array<std::uint8_t, kSettingsRecordLength>& bytes) {
  SettingsRecord record;
  record.bytes = bytes;
  const std::span<const std::uint8_t> b(bytes);
  record.NormalFore = GetInt16(b, 0);
  record.NormalBack = GetInt16(b, 2);
  record.TitleFore = GetInt16(b, 4);
  record.TitleBack = GetInt16(b, 6);
  record.MessageFore = GetInt16(b, 8);
  record.MessageBack = GetInt16(b, 10);
  record.ValueFore = GetInt16(b, 12);
  record.ValueBack = GetInt16(b, 14);
  record.Value2Fore = GetInt16(b, 16);
  record.Value2Back = GetInt16(b, 18);
  record.ProgramDir = GetText(b, kProgramDirOffset, kProgramDirWidth);
  return record;
}

int HighlightFore(const SettingsRecord& settings) { return settings.NormalFore == 15 ? 14 : 15; }

std::string ProgramPathOf(const SettingsRecord& settings) {
  // Trailing blanks go; so do the zero bytes of a record that was never
  // written, which gives an empty path as an absent settings file should.
  std::string path = settings.ProgramDir;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\0')) path.pop_back();
  return path;
}

SettingsRecord ReadSettingsRecord(FileSystem& files) {
  auto file = files.OpenRecords(kSettingsFile, OpenMode::kReadWrite, kSettingsRecordLength);
  std::array<std::uint8_t, kSettingsRecordLength> bytes{};
  file.Read(1, bytes);
  file.Close();
  return SettingsRecord::Decode(bytes);
}

void ReadSettings(Context& context) {
  context.Settings = ReadSettingsRecord(context.files);
  context.ProgramPath = ProgramPathOf(context.Settings);
}

void StartUp(Context& context, FunctionKeys keys) {
  context.keys.ResetFunctionKeys();
  if (keys != FunctionKeys::kNone) context.keys.ProgramFunctionKey(1, "~");
  if (keys == FunctionKeys::kAbandonAndSave) context.keys.ProgramFunctionKey(2, std::string(1, '\x13'));
  ReadSettings(context);
  context.HighlightFore = HighlightFore(context.Settings);
}

void ReturnToMain(Context& context) {
  const std::string program = context.files.FindProgram(context.ProgramPath + kMainProgram);
  context.machine.process.Replace(program, context.files.CurrentDirectory());
  std::terminate();  // Replace never returns
}

namespace {
// A failure's text as it may safely reach a terminal: names from the data
// files (a damaged ProgramDir, say) could hold control or escape characters,
// so every byte outside printable ASCII is written as \xNN.
std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}
}  // namespace

int RunProgram(Machine& machine, const std::string& name, const std::function<void(Context&)>& flow) {
  auto report = [&](const std::string& what) {
    machine.console.Restore();
    machine.errors << name << ": the program stopped because of this failure:\n"
                   << "  " << Printable(what) << "\n"
                   << "Nothing was written after the failure; the accounts menu was not started.\n";
    machine.errors.flush();
  };
  try {
    Context context(machine);
    flow(context);
    return 0;
  } catch (const ProcessEnded& ended) {
    return ended.status;
  } catch (const HarnessError&) {
    throw;
  } catch (const EndOfInput&) {
    machine.console.Restore();
    machine.errors << name << ": the keyboard input ended; the program stopped.\n";
    return 3;
  } catch (const PlatformError& error) {
    report(std::string("cannot ") + error.what());
    return 1;
  } catch (const AmountOverflow& error) {
    report(error.what());
    return 1;
  } catch (const std::exception& error) {
    report(std::string("internal error: ") + error.what());
    return 1;
  }
}

std::string ReadYearRecord(RecordFile& year_file, int record) {
  std::array<std::uint8_t, kYearRecordLength> bytes{};
  year_file.Read(record, bytes);
  return GetText(bytes, 0, kYearRecordLength);
}

void WriteYearRecord(RecordFile& year_file, int record, std::string_view value) {
  std::array<std::uint8_t, kYearRecordLength> bytes{};
  PutText(bytes, 0, kYearRecordLength, value);
  year_file.Write(record, bytes);
}

bool HoldsAccounts(std::string_view year_label) { return NumericValue(year_label) != 0; }

}  // namespace talmero
