/*
 * Runs the snapshot listing over a table of manifest texts and checks which ones it accepts and
 * with what field values. Each row is written as the manifest of one snapshot folder on a test
 * machine and read back through ListSnapshots. An accepted row must give one snapshot with the
 * row's numbers, and a refused row must give an empty list.
 */
#include "common/snapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::TestMachine;

// A manifest is believed only as the snapshot writes it, field by field:
// each case is one manifest in a folder of its own, and either the snapshot
// it describes is listed with the fields it gives, or nothing is listed.
TEST(SnapshotManifestTest, AManifestIsReadFieldByFieldOrNotAtAll) {
  // The four lines that come before the file lines. Rows that test one of these lines spell the
  // whole text out instead.
  const std::string head = "talmero snapshot 1\nprogram recount\ntime 1798200000\nserial 7\n";
  // The number on the end line counts file and absent lines together, so this line alone needs
  // "end 1", and with one absent line "end 2".
  const std::string kept = "file bals.dta 580 00000000000000ff\n";
  const struct {
    const char* what;
    std::string text;
    bool listed;
    // These defaults match head and kept, so a row names only the values it changes. They are
    // filled in order: a row with its own size must repeat time and serial first.
    std::int64_t time = 1798200000, serial = 7;
    std::uint64_t size = 580, checksum = 0xff;
  } cases[] = {
      {"as written", head + kept + "absent YEAR.dta\nend 2\n", true},
      {"blanks, tabs and carriage returns between fields", "talmero snapshot 1\nprogram  recount\r\ntime\t1798200000\n"
                                                           "serial 7 \nfile bals.dta 580 00000000000000ff\nend 1\n",
       true},
      {"signs before numbers", "talmero snapshot 1\nprogram recount\ntime -5\nserial +7\n" + kept + "end +1\n", true, -5},
      {"the largest numbers", "talmero snapshot 1\nprogram recount\ntime 9223372036854775807\nserial 7\n"
                              "file bals.dta 18446744073709551615 00000000000000ff\nend 1\n",
       true, 9223372036854775807, 7, 18446744073709551615u},
      {"a size run into its checksum, as a stream reads it", head + "file bals.dta 580f0000000000000ff\nend 1\n", true,
       1798200000, 7, 580, 0xf0000000000000ffu},
      {"a time that does not fit", "talmero snapshot 1\nprogram recount\ntime 9223372036854775808\nserial 7\nend 0\n",
       false},
      {"two signs", "talmero snapshot 1\nprogram recount\ntime +-5\nserial 7\nend 0\n", false},
      {"a sign alone", "talmero snapshot 1\nprogram recount\ntime -\nserial 7\nend 0\n", false},
      {"letters after a number", "talmero snapshot 1\nprogram recount\ntime 12x\nserial 7\nend 0\n", false},
      {"a serial below 1", "talmero snapshot 1\nprogram recount\ntime 1\nserial 0\nend 0\n", false},
      {"no serial", "talmero snapshot 1\nprogram recount\ntime 1\nend 0\n", false},
      {"another first line", "talmero snapshot 2\nprogram recount\ntime 1\nserial 7\nend 0\n", false},
      {"an empty line", head + "\n" + kept + "end 1\n", false},
      {"an unknown field", head + "colour red\n" + kept + "end 1\n", false},
      {"a word too many", head + "file bals.dta 580 00000000000000ff extra\nend 1\n", false},
      {"a checksum too short", head + "file bals.dta 580 ff\nend 1\n", false},
      {"a count that is wrong", head + kept + "end 2\n", false},
      {"a file named twice", head + kept + "absent BALS.DTA\nend 2\n", false},
      {"a name that is no file of a set", head + "file notes.txt 5 00000000000000ff\nend 1\n", false},
      {"a line after the end", head + kept + "end 1\n\n", false},
      {"an end without its line feed", head + kept + "end 1", false},
      {"no end", head + kept, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder has the same name in every row, so each row gets a machine of its own.
    TestMachine tm;
    // The name is 1798200000 written as UTC time. The row with time -5 is listed under it too, so
    // the manifest's time need not agree with the folder's name.
    std::filesystem::create_directories(tm.Path("snapshots/20261225-120000-recount"));
    // Only the manifest is written, no bals.dta beside it: a listing rests on the manifest alone.
    tm.WriteFile("snapshots/20261225-120000-recount/talmero.snapshot", c.text);
    const std::vector<Snapshot> listed = ListSnapshots(tm.files());
    // An assertion, not an expectation, because listed[0] below must exist.
    ASSERT_EQ(listed.size(), c.listed ? 1u : 0u);
    if (!c.listed) continue;
    EXPECT_EQ(listed[0].id, "20261225-120000-recount");
    EXPECT_EQ(listed[0].program, "recount");
    EXPECT_EQ(listed[0].time, c.time);
    EXPECT_EQ(listed[0].serial, c.serial);
    ASSERT_EQ(listed[0].files.size(), 1u);
    EXPECT_EQ(listed[0].files[0].name, "bals.dta");
    EXPECT_EQ(listed[0].files[0].size, c.size);
    EXPECT_EQ(listed[0].files[0].checksum, c.checksum);
  }
}

}  // namespace
}  // namespace talmero
