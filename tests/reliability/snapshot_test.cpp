// Snapshots on the real file system: every program that writes keeps what it
// replaces, restore gives back every byte and can itself be taken back, a
// kill while a snapshot is taken leaves none or a whole one, and what a
// planted snapshots folder holds is never followed out of the set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/commit_record.h"
#include "common/snapshots.h"
#include "platform/forwarding_files.h"
#include "platform/testing/ordinary_user.h"
#include "talmero/talmero.h"
#include "testing/sample_set.h"
#include "testing/transaction_samples.h"
#include "tests/reliability/reliability.h"
#include "tools/snapshot_commands.h"

namespace talmero::reliability {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::TestMachine;

// The demo accounts with the transactions and cheques of a generated file in
// random order: every writing utility changes something.
void PrepareUnsorted(TestMachine& tm) {
  PrepareDemo(tm);
  const testing::SampleFiles sample =
      testing::MakeSample({.transactions = 400, .order = testing::SampleOrder::kRandom, .seed = 3, .cheques = 12});
  tm.WriteFile(kTransactionsFile, sample.accs);
  tm.WriteFile(kChequesFile, sample.chqnos);
  tm.files().Remove(kAnalysisFile);
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int Restore(TestMachine& tm, std::vector<std::string> words, std::string* said = nullptr) {
  std::ostringstream out, err;
  words.insert(words.begin(), tm.accounts());
  const int status = RestoreCommand(tm.files(), {tm.settings().snapshots, &tm.clock()}, words, out, err);
  if (said != nullptr) *said = out.str() + err.str();
  return status;
}

std::vector<Snapshot> SnapshotsOf(TestMachine& tm) {
  tm.files().ChangeDirectory(tm.accounts());
  return ListSnapshots(tm.files());
}

TEST(SnapshotTest, EveryWriterKeepsWhatItChangesAndRestoreGivesBackEveryByte) {
  struct Run {
    std::string name;
    std::function<void(TestMachine&)> prepare;
    std::function<int(TestMachine&)> run;
  };
  std::vector<Run> runs;
  for (const std::string& name : WritingUtilityNames())
    for (const auto& [set, prepare] : {std::pair<const char*, std::function<void(TestMachine&)>>{"demo", PrepareDemo},
                                       {"unsorted", PrepareUnsorted}}) {
      // (rollover carries the demo set forward: its password is the demo's)
      if (name == "rollover" && set != std::string("demo")) continue;
      runs.push_back({name + " on " + set, prepare, [name](TestMachine& tm) {
                        const Utility& utility = UtilityNamed(name);
                        utility.main_path(tm.keys());
                        return utility.run(tm.machine());
                      }});
    }
  // recount's first item: the start balances re-entered first.
  runs.push_back({"recount with the start balances", PrepareUnsorted, [](TestMachine& tm) {
                    tm.keys().Type("1\r").Type(std::string(9, '\b') + "1991/92\r").Extended(0x3C);
                    return UtilityNamed("recount").run(tm.machine());
                  }});
  // The main program makes the monthly totals of a set that has none.
  runs.push_back({"talmero", PrepareUnsorted, [](TestMachine& tm) {
                    for (const LauncherItem& item : LauncherItems())
                      if (!item.program.empty()) tm.WriteProgram(tm.programs() + "/" + item.program);
                    tm.keys().Type("8\r");
                    return RunTalmero(tm.machine());
                  }});

  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    TestMachine tm;
    run.prepare(tm);
    const Files before = FilesIn(tm.accounts());
    std::map<std::string, ino_t> inodes;
    for (const auto& [name, bytes] : before) inodes[name] = InodeOf(tm.Path(name));
    ASSERT_EQ(run.run(tm), 0) << tm.errors();
    const Files after = FilesIn(tm.accounts());
    const std::vector<Snapshot> snapshots = SnapshotsOf(tm);
    if (run.name.rfind("rollover", 0) == 0) {
      // The old set is only read; nothing of a snapshot goes to the new year.
      EXPECT_TRUE(snapshots.empty());
      EXPECT_EQ(after, before);
      EXPECT_FALSE(fs::exists(tm.root() + "/TALMERO/NEW91/snapshots"));
      EXPECT_TRUE(fs::exists(tm.root() + "/TALMERO/NEW91/YEAR.dta"));
      continue;
    }
    ASSERT_EQ(snapshots.size(), 1u);
    const Snapshot& snapshot = snapshots.front();
    EXPECT_EQ(snapshot.program, run.name.substr(0, run.name.find(' ')));
    // Every file the run changed or removed is kept as it was, every file it
    // made is named as made new.
    std::set<std::string> kept, absent(snapshot.absent.begin(), snapshot.absent.end());
    for (const Snapshot::Kept& file : snapshot.files) {
      kept.insert(file.name);
      ASSERT_TRUE(before.contains(file.name)) << file.name;
      const std::string path = tm.Path(SnapshotPath(snapshot, file.name));
      EXPECT_EQ(tm.ReadFile(SnapshotPath(snapshot, file.name)), before.at(file.name)) << file.name;
      // A hard link to the old file: every run renames its new files over
      // the old ones, never writes into them.
      EXPECT_EQ(InodeOf(path), inodes.at(file.name)) << file.name;
    }
    for (const auto& [name, bytes] : before)
      if (!after.contains(name) || after.at(name) != bytes) {
        EXPECT_TRUE(kept.contains(name)) << name << " not kept";
      }
    for (const auto& [name, bytes] : after)
      if (!before.contains(name)) {
        EXPECT_TRUE(absent.contains(name)) << name << " not named as made new";
      }

    // Restore: every byte of the set as it was before the run; the restore's
    // own snapshot takes it back again.
    // (--force: a set that was inconsistent before the repair is so again.)
    std::string said;
    ASSERT_EQ(Restore(tm, {"--force"}, &said), 0) << said;
    EXPECT_TRUE(FilesIn(tm.accounts()) == before) << said;
    const std::vector<Snapshot> now = SnapshotsOf(tm);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now.front().program, "restore");
    ASSERT_EQ(Restore(tm, {now.front().id}, &said), 0) << said;
    EXPECT_TRUE(FilesIn(tm.accounts()) == after) << said;
    ASSERT_EQ(Restore(tm, {snapshot.id, "--force"}, &said), 0) << said;
    EXPECT_TRUE(FilesIn(tm.accounts()) == before) << said;
  }
}

// A restore that would break a rule that holds now names it and changes
// nothing, unless it is forced.
TEST(SnapshotTest, ARestoreThatWouldBreakARuleSaysSoAndWaitsForForce) {
  TestMachine tm;
  PrepareDemo(tm);
  ASSERT_TRUE(CheckAccounts(tm.files()).passed());
  // Balances spoilt, recount repairs them: going back would spoil them again.
  auto bals = tm.ReadFile(kBalancesFile);
  bals[44 * 10] ^= 1;
  tm.WriteFile(kBalancesFile, bals);
  tm.keys().Type("2\r");
  ASSERT_EQ(UtilityNamed("recount").run(tm.machine()), 0) << tm.errors();
  tm.files().ChangeDirectory(tm.accounts());
  ASSERT_TRUE(CheckAccounts(tm.files()).passed());
  const Files repaired = FilesIn(tm.accounts());
  std::string said;
  EXPECT_EQ(Restore(tm, {}, &said), 1);
  EXPECT_NE(said.find("would leave the set failing rules that hold now:\n  current-balances: bals.dta record 45"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Nothing was changed; --force restores the snapshot all the same."), std::string::npos) << said;
  EXPECT_TRUE(FilesIn(tm.accounts()) == repaired);
  EXPECT_EQ(SnapshotsOf(tm).size(), 1u);
  EXPECT_EQ(Restore(tm, {"--force"}, &said), 0) << said;
  EXPECT_EQ(tm.ReadFile(kBalancesFile), bals);
  EXPECT_EQ(Restore(tm, {"no-such-snapshot"}, &said), 1);
  EXPECT_NE(said.find("there is no snapshot 'no-such-snapshot'"), std::string::npos) << said;
}

// A file that the snapshot keeps and that is gone meanwhile comes back as
// private as the set's other files, not as any new file of the user.
TEST(SnapshotTest, AFileRestoredWhereNoneIsNowIsAsPrivateAsTheSet) {
  TestMachine tm;
  PrepareDemo(tm);
  for (const auto& entry : fs::directory_iterator(tm.accounts()))
    if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
  tm.keys().Type("2\r");
  ASSERT_EQ(UtilityNamed("recount").run(tm.machine()), 0) << tm.errors();
  const auto bals = tm.ReadFile(kBalancesFile);
  fs::remove(tm.Path(kBalancesFile));
  std::string said;
  ASSERT_EQ(Restore(tm, {}, &said), 0) << said;
  EXPECT_EQ(tm.ReadFile(kBalancesFile), bals);
  EXPECT_EQ(fs::status(tm.Path(kBalancesFile)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The newest TALMERO_SNAPSHOTS stay; 0 takes none and leaves the ones there.
TEST(SnapshotTest, TheNewestKeptStayAndNoneIsTakenWithZero) {
  TestMachine tm;
  PrepareDemo(tm);
  tm.settings().snapshots = 3;
  std::vector<std::string> ids;
  for (int run = 0; run < 5; ++run) {
    tm.keys().Type("y ");
    ASSERT_EQ(UtilityNamed("rebuild").run(tm.machine()), 0) << tm.errors();
    ids.push_back(SnapshotsOf(tm).front().id);
  }
  std::vector<std::string> left;
  for (const Snapshot& snapshot : SnapshotsOf(tm)) left.push_back(snapshot.id);
  EXPECT_EQ(left, (std::vector<std::string>{ids[4], ids[3], ids[2]}));
  EXPECT_EQ(ids[0], "20261225-120000-rebuild");
  for (std::size_t i = 0; i < 2; ++i) EXPECT_FALSE(fs::exists(tm.Path("snapshots/" + ids[i]))) << ids[i];

  // Two runs in one second get two names; the one taken later is newer.
  tm.clock().now = 1'798'300'000;
  for (int run = 0; run < 2; ++run) {
    tm.clock().now = 1'798'300'000;
    tm.keys().Type("y ");
    ASSERT_EQ(UtilityNamed("rebuild").run(tm.machine()), 0) << tm.errors();
  }
  EXPECT_EQ(SnapshotsOf(tm)[0].id, "20261226-154640-rebuild-2");
  EXPECT_EQ(SnapshotsOf(tm)[1].id, "20261226-154640-rebuild");

  tm.settings().snapshots = 0;
  tm.keys().Type("y ");
  ASSERT_EQ(UtilityNamed("rebuild").run(tm.machine()), 0) << tm.errors();
  EXPECT_EQ(SnapshotsOf(tm).size(), 3u);

  TestMachine none;
  PrepareDemo(none);
  none.settings().snapshots = 0;
  none.keys().Type("y ");
  ASSERT_EQ(UtilityNamed("rebuild").run(none.machine()), 0) << none.errors();
  EXPECT_FALSE(fs::exists(none.Path("snapshots")));
}

// A run that retires the oldest snapshot takes its index files over as the
// new index files (the same files, written and renamed into place) instead
// of making new ones and deleting those: the outcome is what rebuild makes
// anyway, the snapshots that stay keep every byte, and only a retired file
// of one name is ever written. One another name shares (a hard link out of
// the set), one that is a symbolic link, or one that the user changed the
// rights of is never written through; the new file gets the rights of the
// file it replaces.
TEST(SnapshotTest, TheRetiredSnapshotsIndexFilesBecomeTheNewOnesAndNothingElseIsWritten) {
  for (const char* program : {"rebuild", "reorder"}) {
    SCOPED_TRACE(program);
    TestMachine tm;
    PrepareRetiringSnapshots(tm);
    const std::vector<Snapshot> before = SnapshotsOf(tm);
    ASSERT_EQ(before.size(), 2u);
    const std::string oldest = tm.Path("snapshots/" + before.back().id);
    const std::string stays = tm.Path("snapshots/" + before.front().id);
    // Planted in the oldest: a second name outside the set, a link to a
    // file outside, other rights.
    const std::string outside = tm.root() + "/elsewhere";
    ASSERT_EQ(::link((oldest + "/bank1.IND").c_str(), (outside + "-bank1").c_str()), 0);
    const Files shared = FilesIn(tm.root());
    tm.WriteFile("../outside-target", "not an index file");
    fs::remove(oldest + "/bank2.IND");
    ASSERT_EQ(::symlink((tm.root() + "/outside-target").c_str(), (oldest + "/bank2.IND").c_str()), 0);
    ASSERT_EQ(::chmod((oldest + "/Typ1.IND").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(tm.Path("Typ1.IND").c_str(), 0640), 0);
    std::map<std::string, ino_t> retired;
    for (const auto& entry : fs::directory_iterator(oldest))
      retired[entry.path().filename().string()] = InodeOf(entry.path().string());
    const Files staying = FilesIn(stays);
    const Files stale = FilesIn(tm.accounts());

    tm.keys().Type(std::string(program) == "rebuild" ? "y " : "Y ");
    ASSERT_EQ(UtilityNamed(program).run(tm.machine()), 0) << tm.errors();

    // What the run makes of the set, index files and all: what check asks for.
    const CheckReport report = CheckAccounts(tm.files());
    EXPECT_TRUE(report.passed()) << Describe(report);
    const Files now = FilesIn(tm.accounts());
    int taken = 0;
    for (const auto& [name, inode] : retired) {
      if (name == kSnapshotManifest) continue;
      const bool same = InodeOf(tm.Path(name)) == inode;
      if (name == "bank1.IND" || name == "bank2.IND") {
        EXPECT_FALSE(same) << name;
      } else if (now.at(name) != stale.at(name)) {
        // Every index file the run changed is a retired one taken over.
        EXPECT_TRUE(same) << name << " was made new";
        taken += same ? 1 : 0;
      }
    }
    EXPECT_GT(taken, 20);
    EXPECT_EQ(ModeOf(tm.Path("Typ1.IND")), 0640u);
    // Nothing outside was written through, and the second name stays.
    EXPECT_EQ(FilesIn(tm.root()).at("elsewhere-bank1"), shared.at("elsewhere-bank1"));
    EXPECT_EQ(tm.ReadText("../outside-target"), "not an index file");
    EXPECT_FALSE(fs::exists(oldest));
    for (const auto& entry : fs::directory_iterator(tm.Path("snapshots")))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    // The snapshot that stays holds every byte it held; the new one holds
    // the stale set as it was, and gives it back.
    const std::vector<Snapshot> after = SnapshotsOf(tm);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.back().id, before.front().id);
    EXPECT_TRUE(FilesIn(stays) == staying);
    for (const Snapshot& snapshot : after)
      for (const Snapshot::Kept& kept : snapshot.files)
        EXPECT_NO_THROW(ReadSnapshotFile(tm.files(), snapshot, kept)) << snapshot.id << " " << kept.name;
    std::string said;
    ASSERT_EQ(Restore(tm, {after.front().id, "--force"}, &said), 0) << said;
    Files restored = FilesIn(tm.accounts());
    EXPECT_TRUE(restored == stale) << said;
  }
}

// A retired file that belongs to another user is left to be removed with
// its folder, never taken over: the user could not give it the rights of
// the file it replaces (nor would it be the user's own), and the run makes
// that index file anew instead of failing part way.
TEST(SnapshotTest, ARetiredFileOfAnotherUserIsNeverTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  TestMachine tm;
  PrepareRetiringSnapshots(tm);
  const std::vector<Snapshot> before = SnapshotsOf(tm);
  ASSERT_EQ(before.size(), 2u);
  const std::string oldest = tm.Path("snapshots/" + before.back().id);
  const unsigned nobody = testing::NobodyUid(), group = testing::NogroupGid();
  for (const auto& entry : fs::recursive_directory_iterator(tm.root()))
    ASSERT_EQ(::lchown(entry.path().c_str(), nobody, group), 0) << entry.path();
  ASSERT_EQ(::chown(tm.root().c_str(), nobody, group), 0);
  // Another user's, and writable by anyone.
  constexpr unsigned kOther = 12345;
  const std::string foreign = oldest + "/Typ3.IND";
  ASSERT_EQ(::chown(foreign.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chmod(foreign.c_str(), 0666), 0);
  const ino_t foreign_inode = InodeOf(foreign);

  tm.keys().Type("y ");
  const int status = testing::AsOrdinaryUser([&] {
    const int ran = UtilityNamed("rebuild").run(tm.machine());
    if (ran != 0) std::fprintf(stderr, "%s\n", tm.errors().c_str());
    return ran;
  });
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(CheckAccounts(tm.files()).passed());
  EXPECT_NE(InodeOf(tm.Path("Typ3.IND")), foreign_inode);
  struct stat st {};
  ASSERT_EQ(::lstat(tm.Path("Typ3.IND").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
}

// Restore copies each kept file into place in pieces, never holding it: a
// bals.dta longer than a program once held in memory (sparse behind its
// records) comes back byte for byte, also from the oldest snapshot, which the
// restore's own snapshot pushes out of those that stay.
TEST(SnapshotTest, ALongFileComesBackFromTheOldestSnapshot) {
  TestMachine tm;
  PrepareDemo(tm);
  tm.settings().snapshots = 2;
  std::vector<std::uint8_t> bals = tm.ReadFile(kBalancesFile);
  bals[14 * 10] ^= 0x55;  // a total recount puts right
  tm.WriteFile(kBalancesFile, bals);
  const std::int64_t kSize = (std::int64_t{70} << 20) + 5;
  ASSERT_EQ(::truncate(tm.Path(kBalancesFile).c_str(), kSize), 0);
  {
    std::fstream file(tm.Path(kBalancesFile), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(kSize - 1);
    file.put('\x42');
  }
  const std::vector<std::uint8_t> damaged = tm.ReadFile(kBalancesFile);
  for (int run = 0; run < 2; ++run) {
    tm.keys().Type("2\r");
    ASSERT_EQ(UtilityNamed("recount").run(tm.machine()), 0) << tm.errors();
  }
  ASSERT_NE(tm.ReadFile(kBalancesFile), damaged);
  const std::vector<Snapshot> snapshots = SnapshotsOf(tm);
  ASSERT_EQ(snapshots.size(), 2u);
  std::string said;
  ASSERT_EQ(Restore(tm, {snapshots.back().id, "--force"}, &said), 0) << said;
  EXPECT_TRUE(tm.ReadFile(kBalancesFile) == damaged) << said;
  struct stat st {};
  ASSERT_EQ(::stat(tm.Path(kBalancesFile).c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, std::int64_t{8} << 20) << "the holes were filled in";
  EXPECT_FALSE(fs::exists(tm.Path("snapshots/" + snapshots.back().id)));
}

// A "snapshots" in the set that is no folder of it stops a writer before it
// changes anything.
TEST(SnapshotTest, ASnapshotsThatIsNoFolderStopsTheWriterWithNothingChanged) {
  for (const char* kind : {"a file", "a link to a folder", "a link to nothing"}) {
    SCOPED_TRACE(kind);
    TestMachine tm;
    PrepareDemo(tm);
    const std::string outside = tm.root() + "/outside";
    fs::create_directory(outside);
    if (std::string(kind) == "a file")
      tm.WriteFile("snapshots", std::string("mine"));
    else
      fs::create_symlink(std::string(kind) == "a link to a folder" ? outside : tm.root() + "/nothing",
                         tm.Path("snapshots"));
    const Files before = FilesIn(tm.accounts());
    tm.keys().Type("y ");
    EXPECT_EQ(UtilityNamed("rebuild").run(tm.machine()), 1);
    EXPECT_NE(tm.errors().find("cannot keep a snapshot in \"snapshots\""), std::string::npos) << tm.errors();
    EXPECT_TRUE(FilesIn(tm.accounts()) == before);
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// Snapshots planted in a set (it came from someone else) are data: a link
// in them is never followed, a name that is no file of the set never
// written, a file that is not what the manifest lists never restored.
TEST(SnapshotTest, APlantedSnapshotIsNeverFollowedOutOfTheSet) {
  const std::string kManifestHead = "talmero snapshot 1\nprogram rebuild\ntime 1798200000\nserial 9\n";
  auto manifest_for = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(ContentChecksum(bytes)));
    return kManifestHead + "file " + name + " " + std::to_string(bytes.size()) + " " + hex + "\nend 1\n";
  };
  const std::vector<std::uint8_t> secret = testing::Bytes("secret of someone else");
  const struct {
    const char* what;
    std::function<void(TestMachine&, const std::string& outside)> plant;
    bool listed;
  } cases[] = {
      {"a kept file that is a link out of the set",
       [&](TestMachine& tm, const std::string& outside) {
         fs::create_directories(tm.Path("snapshots/20260101-000000-rebuild"));
         fs::create_symlink(outside + "/secret", tm.Path("snapshots/20260101-000000-rebuild/bals.dta"));
         tm.WriteFile("snapshots/20260101-000000-rebuild/talmero.snapshot", manifest_for("bals.dta", secret));
       },
       true},
      {"a snapshot folder that is a link out of the set",
       [&](TestMachine& tm, const std::string& outside) {
         fs::create_directories(tm.Path("snapshots"));
         std::ofstream(outside + "/talmero.snapshot") << manifest_for("secret", secret);
         fs::create_symlink(outside, tm.Path("snapshots/20260101-000000-rebuild"));
       },
       false},
      {"a name with a path in it",
       [&](TestMachine& tm, const std::string&) {
         fs::create_directories(tm.Path("snapshots/20260101-000000-rebuild"));
         tm.WriteFile("snapshots/20260101-000000-rebuild/talmero.snapshot",
                      manifest_for("../../outside/bals.dta", secret));
       },
       false},
      {"a name that is no file the programs write",
       [&](TestMachine& tm, const std::string&) {
         fs::create_directories(tm.Path("snapshots/20260101-000000-rebuild"));
         tm.WriteFile("snapshots/20260101-000000-rebuild/config.dat", secret);
         tm.WriteFile("snapshots/20260101-000000-rebuild/talmero.snapshot", manifest_for("config.dat", secret));
       },
       false},
      {"a manifest that says the largest serial there is",
       [&](TestMachine& tm, const std::string&) {
         fs::create_directories(tm.Path("snapshots/20260101-000000-rebuild"));
         std::string text = manifest_for("bals.dta", secret);
         text.replace(text.find("serial 9"), 8, "serial 9223372036854775807");
         tm.WriteFile("snapshots/20260101-000000-rebuild/talmero.snapshot", text);
       },
       true},
      {"a file that is not what the manifest lists",
       [&](TestMachine& tm, const std::string&) {
         fs::create_directories(tm.Path("snapshots/20260101-000000-rebuild"));
         tm.WriteFile("snapshots/20260101-000000-rebuild/bals.dta", std::string("changed"));
         tm.WriteFile("snapshots/20260101-000000-rebuild/talmero.snapshot", manifest_for("bals.dta", secret));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    PrepareDemo(tm);
    const std::string outside = tm.root() + "/outside";
    fs::create_directory(outside);
    std::ofstream(outside + "/secret") << "secret of someone else";
    c.plant(tm, outside);
    const Files before = FilesIn(tm.accounts());
    EXPECT_EQ(SnapshotsOf(tm).size(), c.listed ? 1u : 0u);
    std::string said;
    EXPECT_EQ(Restore(tm, {}, &said), 1) << said;
    EXPECT_NE(said.find("nothing was changed"), std::string::npos) << said;
    EXPECT_TRUE(FilesIn(tm.accounts()) == before);
    EXPECT_EQ(FilesIn(outside).size(), c.what == std::string("a snapshot folder that is a link out of the set") ? 2u : 1u);
    // A writer passes the planted folder by and takes its own snapshot.
    tm.keys().Type("y ");
    ASSERT_EQ(UtilityNamed("rebuild").run(tm.machine()), 0) << tm.errors();
    EXPECT_EQ(SnapshotsOf(tm).front().program, "rebuild");
    EXPECT_NE(SnapshotsOf(tm).front().id, "20260101-000000-rebuild");
  }
}

// Forwards to the machine's files and reports each step of taking a
// snapshot: each link, copy, directory made, rename.
class SteppedFiles : public ForwardingFileSystem {
 public:
  SteppedFiles(FileSystem& inner, std::function<void(const std::string&)> step)
      : ForwardingFileSystem(inner), step_(std::move(step)) {}
  void Link(const std::string& from, const std::string& to) override {
    ForwardingFileSystem::Link(from, to);
    step_("linked " + to);
  }
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override {
    step_("creating " + name);
    return ForwardingFileSystem::Create(name, like);
  }
  void MakeDirectoryLike(const std::string& path, const std::string& like) override {
    ForwardingFileSystem::MakeDirectoryLike(path, like);
    step_("made " + path);
  }
  void SyncDirectory(const std::string& directory) override {
    ForwardingFileSystem::SyncDirectory(directory);
    step_("synced " + directory);
  }
  void Rename(const std::string& from, const std::string& to) override {
    ForwardingFileSystem::Rename(from, to);
    step_("renamed " + from);
  }

 private:
  std::function<void(const std::string&)> step_;
};

// reorder and yearstart killed at every step of taking their snapshot: no
// snapshot is listed and the set is as it was, or the snapshot is whole and
// restores the set as it was; the next snapshot clears what was left.
TEST(SnapshotTest, AKillWhileASnapshotIsTakenLeavesNoneOrAWholeOne) {
  const struct {
    const char* program;
    const char* keys;
    void (*prepare)(TestMachine&);
  } programs[] = {{"reorder", "Y ", PrepareUnsorted}, {"yearstart", "010590\ry", PrepareDemo}};
  for (const auto& program : programs) {
    // The steps of a whole run, in order.
    std::vector<std::string> steps;
    {
      TestMachine tm;
      program.prepare(tm);
      SteppedFiles files(tm.files(), [&](const std::string& step) {
        if (steps.empty() || steps.back().rfind("renamed snapshots/", 0) != 0) steps.push_back(step);
      });
      Machine& m = tm.machine();
      Machine machine{m.console, m.keyboard, m.mouse, m.speaker, files, m.process, m.display, m.errors, m.settings, m.clock};
      tm.keys().Type(program.keys);
      ASSERT_EQ(UtilityNamed(program.program).run(machine), 0) << tm.errors();
    }
    ASSERT_GT(steps.size(), 4u);
    ASSERT_EQ(steps.back().rfind("renamed snapshots/.new-", 0), 0u) << steps.back();
    for (std::size_t at = 0; at < steps.size(); ++at) {
      SCOPED_TRACE(std::string(program.program) + " killed after " + steps[at]);
      TestMachine tm;
      program.prepare(tm);
      const Files before = FilesIn(tm.accounts());
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::size_t seen = 0;
        SteppedFiles files(tm.files(), [&](const std::string& step) {
          if (seen++ == at) raise(SIGKILL);
          (void)step;
        });
        Machine& m = tm.machine();
        Machine machine{m.console, m.keyboard, m.mouse, m.speaker, files, m.process, m.display, m.errors, m.settings, m.clock};
        tm.keys().Type(program.keys);
        UtilityNamed(program.program).run(machine);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the step was never reached";
      const std::vector<Snapshot> snapshots = SnapshotsOf(tm);
      const bool whole = at + 1 == steps.size();
      ASSERT_EQ(snapshots.size(), whole ? 1u : 0u);
      EXPECT_TRUE(FilesIn(tm.accounts()) == before);
      if (whole) {
        for (const Snapshot::Kept& kept : snapshots.front().files)
          EXPECT_NO_THROW(ReadSnapshotFile(tm.files(), snapshots.front(), kept)) << kept.name;
      }
      // The next writer clears a half-made snapshot and takes its own.
      tm.keys().Type("y ");
      ASSERT_EQ(UtilityNamed("rebuild").run(tm.machine()), 0) << tm.errors();
      std::size_t folders = 0;
      for (const auto& entry : fs::directory_iterator(tm.Path("snapshots"))) {
        ++folders;
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
      }
      EXPECT_EQ(folders, whole ? 2u : 1u);
    }
  }
}

// The index files among files.
Files IndexFilesOf(const Files& files) {
  Files indexes;
  for (const auto& [name, bytes] : files)
    if (name.size() > 4 && (name.ends_with(".IND") || name.ends_with(".ind"))) indexes[name] = bytes;
  return indexes;
}

// Forwards to the machine's files and reports every call that changes a
// name or a file's bytes, before it is made: each create, take-over, write,
// cut, sync, link, rename, removal and folder made or removed.
class EveryChange : public ForwardingFileSystem {
 public:
  EveryChange(FileSystem& inner, std::function<void(const std::string&)> step)
      : ForwardingFileSystem(inner), step_(std::move(step)) {}
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override {
    if (mode == OpenMode::kReadOnly) return ForwardingFileSystem::Open(name, mode);
    step_("opening " + name);
    return std::make_unique<Stepped>(ForwardingFileSystem::Open(name, mode), step_);
  }
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override {
    step_("creating " + name);
    return std::make_unique<Stepped>(ForwardingFileSystem::Create(name, like), step_);
  }
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override {
    step_("creating " + name);
    return std::make_unique<Stepped>(ForwardingFileSystem::CreateTemporary(name, replacing), step_);
  }
  void SetIdentity(const std::string& name, const FileFacts& identity) override {
    step_("setting the rights of " + name);
    ForwardingFileSystem::SetIdentity(name, identity);
  }
  void Link(const std::string& from, const std::string& to) override {
    step_("linking " + to);
    ForwardingFileSystem::Link(from, to);
  }
  void Rename(const std::string& from, const std::string& to) override {
    step_("renaming " + from + " to " + to);
    ForwardingFileSystem::Rename(from, to);
  }
  void Remove(const std::string& name) override {
    step_("removing " + name);
    ForwardingFileSystem::Remove(name);
  }
  int RemoveMatching(const std::string& pattern) override {
    step_("removing " + pattern);
    return ForwardingFileSystem::RemoveMatching(pattern);
  }
  void RemoveDirectory(const std::string& path) override {
    step_("removing the folder " + path);
    ForwardingFileSystem::RemoveDirectory(path);
  }
  void MakeDirectoryLike(const std::string& path, const std::string& like) override {
    step_("making " + path);
    ForwardingFileSystem::MakeDirectoryLike(path, like);
  }
  void SyncDirectory(const std::string& directory) override {
    step_("syncing " + directory);
    ForwardingFileSystem::SyncDirectory(directory);
  }

 private:
  class Stepped : public File {
   public:
    Stepped(std::unique_ptr<File> inner, std::function<void(const std::string&)>& step)
        : inner_(std::move(inner)), step_(step) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
      step_("writing " + inner_->name());
      inner_->WriteAt(offset, data);
    }
    std::uint64_t Size() override { return inner_->Size(); }
    void Truncate(std::uint64_t size) override {
      step_("cutting " + inner_->name());
      inner_->Truncate(size);
    }
    void Sync() override {
      step_("syncing " + inner_->name());
      inner_->Sync();
    }
    void StartSync() override { inner_->StartSync(); }
    void Close() override { inner_->Close(); }
    const std::string& name() const override { return inner_->name(); }

   private:
    std::unique_ptr<File> inner_;
    std::function<void(const std::string&)>& step_;
  };
  std::function<void(const std::string&)> step_;
};

// rebuild and reorder killed at every step of a run that retires the oldest
// snapshot and takes its index files over, from the retirement on (what
// comes before is the taking of the snapshot, killed above): every snapshot
// listed is whole, and one that was there before holds every byte it held;
// check passes only where the run got as far as the new set, and otherwise
// names what puts it right (rebuild, reorder); nothing of the ledger is lost, and nothing of a retired
// snapshot is left behind once the next snapshot is taken.
TEST(SnapshotTest, AKillAnywhereInARunThatRetiresASnapshotLosesNothing) {
  for (const char* program : {"rebuild", "reorder"}) {
    SCOPED_TRACE(program);
    const std::string keys = std::string(program) == "rebuild" ? "y " : "Y ";
    std::vector<std::string> steps;
    Files finished;
    {
      TestMachine tm;
      PrepareRetiringSnapshots(tm);
      EveryChange files(tm.files(), [&](const std::string& step) { steps.push_back(step); });
      Machine& m = tm.machine();
      Machine machine{m.console, m.keyboard, m.mouse, m.speaker, files, m.process, m.display, m.errors, m.settings, m.clock};
      tm.keys().Type(keys);
      ASSERT_EQ(UtilityNamed(program).run(machine), 0) << tm.errors();
      finished = FilesIn(tm.accounts());
    }
    const auto retiring = std::find_if(steps.begin(), steps.end(), [](const std::string& step) {
      return step.rfind("renaming snapshots/2", 0) == 0 && step.find(" to snapshots/.old-") != std::string::npos;
    });
    ASSERT_NE(retiring, steps.end());
    ASSERT_NE(std::find_if(steps.begin(), steps.end(),
                           [](const std::string& step) { return step.rfind("opening snapshots/.old-", 0) == 0; }),
              steps.end());
    int named = 0, done = 0;
    for (std::size_t at = static_cast<std::size_t>(retiring - steps.begin()); at < steps.size(); ++at) {
      SCOPED_TRACE("killed at " + steps[at]);
      TestMachine tm;
      PrepareRetiringSnapshots(tm);
      const Ledger ledger = LedgerOf(tm.files());
      std::map<std::string, Files> held;
      for (const Snapshot& snapshot : SnapshotsOf(tm)) held[snapshot.id] = FilesIn(tm.Path("snapshots/" + snapshot.id));
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::size_t seen = 0;
        EveryChange files(tm.files(), [&](const std::string&) {
          if (seen++ == at) raise(SIGKILL);
        });
        Machine& m = tm.machine();
        Machine machine{m.console, m.keyboard, m.mouse, m.speaker, files, m.process, m.display, m.errors, m.settings, m.clock};
        tm.keys().Type(keys);
        UtilityNamed(program).run(machine);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the step was never reached";

      for (const Snapshot& snapshot : SnapshotsOf(tm)) {
        for (const Snapshot::Kept& kept : snapshot.files)
          EXPECT_NO_THROW(ReadSnapshotFile(tm.files(), snapshot, kept)) << snapshot.id << " " << kept.name;
        if (held.count(snapshot.id)) {
          EXPECT_TRUE(FilesIn(tm.Path("snapshots/" + snapshot.id)) == held[snapshot.id]) << snapshot.id << " changed";
        }
      }
      const CheckReport report = CheckAccounts(tm.files());
      if (report.passed()) {
        EXPECT_TRUE(IndexFilesOf(FilesIn(tm.accounts())) == IndexFilesOf(finished))
            << "check passes index files the run had not finished";
        ++done;
      } else {
        std::string repairs;
        EXPECT_TRUE(RepairAndRecheck(tm, report, &repairs));
        EXPECT_TRUE(repairs == "rebuild" || repairs == "reorder" || repairs == "reorder, rebuild") << repairs;
        ++named;
      }
      EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
      // The next snapshot clears what the killed run left of the retired one.
      tm.keys().Type("y ");
      ASSERT_EQ(UtilityNamed("rebuild").run(tm.machine()), 0) << tm.errors();
      for (const auto& entry : fs::directory_iterator(tm.Path("snapshots")))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
    EXPECT_GT(named, 0);
    EXPECT_GT(done, 0);
  }
}

}  // namespace
}  // namespace talmero::reliability
