#include "common/frame.h"

#include <array>
#include <exception>
#include <ostream>

#include "common/amount.h"
#include "common/screen_kit.h"
#include "platform/error.h"

namespace talmero {

void ReadSettings(Context& context) {
  context.Settings = ReadSettingsRecord(context.files);
  context.ProgramPath = ProgramPathOf(context.Settings);
}

namespace {

// The notice for accounts that another program is working on, in the
// colours of the program's messages. Nothing is created or written: the
// settings are read only when config.dat is there.
[[noreturn]] void RefuseAccountsInUse(Context& context) {
  if (context.files.Exists(kSettingsFile)) {
    auto file = context.files.OpenRecords(kSettingsFile, OpenMode::kReadOnly, kSettingsRecordLength);
    std::array<std::uint8_t, kSettingsRecordLength> bytes{};
    file.Read(1, bytes);
    file.Close();
    context.Settings = SettingsRecord::Decode(bytes);
    context.ProgramPath = ProgramPathOf(context.Settings);
  }
  int fore = context.Settings.MessageFore;
  int back = context.Settings.MessageBack;
  if ((fore & 15) == (back & 7)) {  // no colours yet: readable all the same
    fore = 15;
    back = 0;
  }
  ClearScreen(context);
  context.screen.HideCursor();
  DrawBox(context, 9, 15, 48, 15, fore, back);
  WriteAt(context, 11, 17, " These accounts are in use by another program ", fore, back);
  WriteAt(context, 13, 19, " Press any key to return to the main menu ", fore, back);
  Chirp(context);
  WaitForKey(context);
  ReturnToMain(context);
}

}  // namespace

void StartUp(Context& context, FunctionKeys keys, LockKind lock) {
  // First of all, before any file is read or completed: one program at a
  // time in the accounts directory.
  context.AccountsLock.reset();
  context.AccountsLock = context.files.LockDirectory(".", lock);
  if (!context.AccountsLock) RefuseAccountsInUse(context);
  // Work that must be done under the lock before the program's own goes here.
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
    machine.console.RestoreForReport();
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
    machine.console.RestoreForReport();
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

}  // namespace talmero
