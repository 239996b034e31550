// The build record's file: entries survive a reload, a damaged tail is dropped and cut off,
// superseded entries are compacted away, and the lock keeps a second writer out.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MemoryDisk.h"
#include "base/PathText.h"
#include "processing/record/BuildRecord.h"

namespace {

const std::string kPath = "target/rc_record.bin";

RecordEntry MakeEntry(const std::string& name, uint64_t hash = 1) {
  RecordEntry entry;
  entry.output = {"/out/" + name + ".dds", 100, 2000000000, hash};
  entry.source = {"/src/" + name + ".png", 50, 1000000000, hash + 1};
  entry.converter = {"ZurozidoVavidareTexture.dll", 4096, 123456789, 7};
  entry.presetUsed = true;
  entry.presetName = "Diffuse";
  entry.presetSection = "format=BC1\nsuffixes=_diff\n";
  entry.presetChoiceHash = 99;
  entry.keys = {{"overwriteextension", 6, false, ""}, {"preset", 6, true, "UI"}, {"x", -1, true, "3"}};
  entry.dependencies = {{"/dep/" + name + ".txt", 3, 5, 6}};
  return entry;
}

class BuildRecordTest : public testing::Test {
 protected:
  void SetUp() override { disk.AddFolder("target"); }

  std::string FileText() {
    std::string text;
    disk.ReadFile(kPath, text);
    return text;
  }

  MemoryDisk disk;
};

TEST_F(BuildRecordTest, EntryComesBackFieldForFieldAfterReload) {
  const RecordEntry entry = MakeEntry("a");
  const EncodedEntry encoded = EncodeRecordEntry(entry);
  RecordEntry decoded;
  ASSERT_TRUE(DecodeRecordEntry(encoded.own, encoded.shared, decoded));
  EXPECT_EQ(decoded, entry);
  // Every cut of either body is refused, not read as a shorter entry.
  for (size_t size = 0; size < encoded.own.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(DecodeRecordEntry(std::string_view(encoded.own).substr(0, size), encoded.shared, decoded));
  }
  for (size_t size = 0; size < encoded.shared.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(DecodeRecordEntry(encoded.own, std::string_view(encoded.shared).substr(0, size), decoded));
  }
  // Entries with the same converter, settings and preset share one part.
  RecordEntry other = MakeEntry("b");
  EXPECT_EQ(EncodeRecordEntry(other).sharedHash, encoded.sharedHash);
  other.keys[1].value = "Diffuse";
  EXPECT_NE(EncodeRecordEntry(other).sharedHash, encoded.sharedHash);
  EXPECT_FALSE(DecodeRecordEntry(encoded.own, EncodeRecordEntry(other).shared, decoded));

  BuildRecord record(disk, kPath);
  ASSERT_TRUE(record.Load());
  ASSERT_TRUE(record.Append(entry));
  ASSERT_TRUE(record.Append(MakeEntry("b")));
  BuildRecord reloaded(disk, kPath);
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.Size(), 2u);
  EXPECT_EQ(reloaded.DroppedBytes(), 0u);
  ASSERT_TRUE(reloaded.Find("/out/a.dds", decoded));
  EXPECT_EQ(decoded, entry);
  EXPECT_FALSE(reloaded.Find("/out/c.dds", decoded));
}

TEST_F(BuildRecordTest, LaterEntryAndRemovalSupersedeEarlierOnes) {
  BuildRecord record(disk, kPath);
  ASSERT_TRUE(record.Load());
  record.Append(MakeEntry("a", 1));
  record.Append(MakeEntry("a", 5));
  record.Append(MakeEntry("b"));
  record.Remove("/out/b.dds");
  BuildRecord reloaded(disk, kPath);
  ASSERT_TRUE(reloaded.Load());
  RecordEntry found;
  ASSERT_TRUE(reloaded.Find("/out/a.dds", found));
  EXPECT_EQ(found.output.hash, 5u);
  EXPECT_FALSE(reloaded.Find("/out/b.dds", found));
  EXPECT_EQ(reloaded.Size(), 1u);
}

// The look-up a no-op pass makes (the own part in place, from a thread's place in the index)
// finds what Find finds, in whatever order the files are asked for.
TEST_F(BuildRecordTest, LookUpsFromAThreadsPlaceFindWhatFindFinds) {
  constexpr int kEntries = 300;
  {
    BuildRecord record(disk, kPath);
    ASSERT_TRUE(record.Load());
    for (int i = 0; i < kEntries; ++i) {
      RecordEntry entry = MakeEntry("f" + std::to_string(i), static_cast<uint64_t>(i));
      if (i % 2 == 0) entry.dependencies.clear();
      record.Append(entry);
    }
    record.Append(MakeEntry("f7", 1000));  // superseded
    record.Remove("/out/f9.dds");
  }
  BuildRecord record(disk, kPath);
  ASSERT_TRUE(record.Load());
  std::vector<int> inOrder;
  for (int i = 0; i < kEntries + 20; ++i) inOrder.push_back(i);  // the last 20 were never kept
  std::vector<int> byFifteen;
  for (int start = 0; start < 15; ++start) {
    for (int i = start; i < kEntries; i += 15) byFifteen.push_back(i);
  }
  std::vector<int> backwards(inOrder.rbegin(), inOrder.rend());
  std::vector<int> scattered;
  for (int i = 0; i < kEntries; ++i) scattered.push_back((i * 113) % kEntries);
  for (const std::vector<int>* order : {&inOrder, &byFifteen, &backwards, &scattered}) {
    RecordIndex::Hint hint;
    for (int i : *order) {
      const std::string output = "/out/f" + std::to_string(i) + ".dds";
      SCOPED_TRACE(output);
      RecordEntry entry;
      uint64_t sharedHash = 0;
      const bool found = record.FindOwn(output, entry, sharedHash);
      BuildRecord::OwnView own;
      ASSERT_EQ(record.FindOwnView(output, own, hint), found);
      EXPECT_EQ(found, i < kEntries && i != 9);
      if (!found) continue;
      EXPECT_EQ(own.output.hash, i == 7 ? 1000u : static_cast<uint64_t>(i));
      EXPECT_EQ(own.output.size, entry.output.size);
      EXPECT_EQ(own.source.modified, entry.source.modified);
      EXPECT_TRUE(record.StoredPathIs(own.source.storedPath, entry.source.path));
      EXPECT_FALSE(record.StoredPathIs(own.source.storedPath, entry.output.path));
      EXPECT_EQ(own.sharedHash, sharedHash);
      EXPECT_EQ(own.dependencies, entry.dependencies.size());
    }
  }
}

TEST_F(BuildRecordTest, DamagedTailIsDroppedAndCutOffBeforeAnythingIsAppended) {
  struct Damage {
    const char* name;
    void (*apply)(std::string& text, size_t lastStart);
  };
  const Damage damages[] = {
      {"torn in the last record", [](std::string& text, size_t) { text.resize(text.size() - 3); }},
      {"torn in the last head", [](std::string& text, size_t last) { text.resize(last + 5); }},
      {"flipped byte in the last body",
       [](std::string& text, size_t) { text[text.size() - 2] ^= 0x20; }},
      {"flipped checksum", [](std::string& text, size_t last) { text[last + 6] ^= 0x01; }},
      {"size beyond the end", [](std::string& text, size_t last) { text[last + 3] = 0x7f; }},
      {"garbage appended", [](std::string& text, size_t) { text += "garbage!garbage!"; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    disk.Delete(kPath);
    {
      BuildRecord record(disk, kPath);
      ASSERT_TRUE(record.Load());
      record.Append(MakeEntry("a"));
    }
    const size_t lastStart = FileText().size();
    {
      BuildRecord record(disk, kPath);
      ASSERT_TRUE(record.Load());
      record.Append(MakeEntry("b"));
    }
    std::string text = FileText();
    damage.apply(text, lastStart);
    disk.WriteFile(kPath, text);

    BuildRecord record(disk, kPath);
    ASSERT_TRUE(record.Load());
    EXPECT_GT(record.DroppedBytes(), 0u);
    RecordEntry found;
    EXPECT_TRUE(record.Find("/out/a.dds", found));
    const bool garbageOnly = std::string(damage.name) == "garbage appended";
    EXPECT_EQ(record.Find("/out/b.dds", found), garbageOnly);
    // What is appended after the repair is read back: the damage no longer hides it.
    record.Append(MakeEntry("c"));
    BuildRecord reloaded(disk, kPath);
    ASSERT_TRUE(reloaded.Load());
    EXPECT_EQ(reloaded.DroppedBytes(), 0u);
    EXPECT_TRUE(reloaded.Find("/out/c.dds", found));
    EXPECT_TRUE(reloaded.Find("/out/a.dds", found));
  }
}

TEST_F(BuildRecordTest, FileThatIsNoRecordIsReplacedByAnEmptyOne) {
  disk.WriteFile(kPath, "not a record at all");
  BuildRecord record(disk, kPath);
  ASSERT_TRUE(record.Load());
  EXPECT_EQ(record.Size(), 0u);
  EXPECT_EQ(record.DroppedBytes(), 19u);
  EXPECT_EQ(FileText(), "rc build record\n");
}

TEST_F(BuildRecordTest, CompactionKeepsOnlyLiveEntriesOnceMostIsSuperseded) {
  BuildRecord record(disk, kPath, 0);
  ASSERT_TRUE(record.Load());
  record.Append(MakeEntry("a"));
  record.Append(MakeEntry("b"));
  EXPECT_FALSE(record.WantsCompaction());
  for (uint64_t round = 0; round < 4; ++round) record.Append(MakeEntry("a", round + 10));
  record.Remove("/out/b.dds");
  EXPECT_TRUE(record.WantsCompaction());
  const size_t before = FileText().size();
  ASSERT_TRUE(record.Compact());
  EXPECT_LT(FileText().size(), before / 3);
  EXPECT_FALSE(record.WantsCompaction());
  EXPECT_EQ(disk.Stat(kPath + ".new").kind, FileKind::Missing);

  RecordEntry found;
  ASSERT_TRUE(record.Find("/out/a.dds", found));  // still served after the rewrite
  EXPECT_EQ(found.output.hash, 13u);
  BuildRecord reloaded(disk, kPath);
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.Size(), 1u);
  ASSERT_TRUE(reloaded.Find("/out/a.dds", found));
  EXPECT_EQ(found, record.Entries().front());
}

TEST_F(BuildRecordTest, SmallFileIsNotCompactedHowEverSuperseded) {
  BuildRecord record(disk, kPath);
  ASSERT_TRUE(record.Load());
  for (uint64_t round = 0; round < 5; ++round) record.Append(MakeEntry("a", round));
  EXPECT_FALSE(record.WantsCompaction());
}

// Paths below the record's folder are kept relative to it: a copy of the target root finds its
// own files, and a record of an older version (absolute paths only) still finds its entries.
TEST_F(BuildRecordTest, PathsBelowTheTargetRootAreKeptRelativeToIt) {
  disk.AddFolder("copy");
  disk.AddFolder("elsewhere");
  const std::string root = disk.AbsolutePath("target") + kNativeSeparator;
  const std::string copyRoot = disk.AbsolutePath("copy") + kNativeSeparator;
  RecordEntry entry = MakeEntry("a");
  entry.output.path = root + "sub/a.dds";
  entry.dependencies[0].path = root + "dep.txt";
  {
    BuildRecord record(disk, kPath);
    ASSERT_TRUE(record.Load());
    EXPECT_EQ(record.Root(), root);
    ASSERT_TRUE(record.Append(entry));
  }
  EXPECT_EQ(FileText().find(root), std::string::npos);
  disk.WriteFile("copy/rc_record.bin", FileText());
  BuildRecord copy(disk, "copy/rc_record.bin");
  ASSERT_TRUE(copy.Load());
  RecordEntry found;
  EXPECT_FALSE(copy.Find(root + "sub/a.dds", found));
  ASSERT_TRUE(copy.Find(copyRoot + "sub/a.dds", found));
  EXPECT_EQ(found.output.path, copyRoot + "sub/a.dds");
  EXPECT_EQ(found.source.path, "/src/a.png");  // outside the root: absolute, as it was
  EXPECT_EQ(found.dependencies[0].path, copyRoot + "dep.txt");

  // Written where the root is another folder, the same entry keeps absolute paths, as older
  // records do throughout.
  disk.Delete(kPath);
  {
    BuildRecord older(disk, "elsewhere/rc_record.bin");
    ASSERT_TRUE(older.Load());
    ASSERT_TRUE(older.Append(entry));
    std::string text;
    disk.ReadFile("elsewhere/rc_record.bin", text);
    ASSERT_NE(text.find(root + "sub/a.dds"), std::string::npos);
    disk.WriteFile(kPath, text);
  }
  BuildRecord record(disk, kPath);
  ASSERT_TRUE(record.Load());
  ASSERT_TRUE(record.Find(root + "sub/a.dds", found));
  EXPECT_EQ(found, entry);
  // A newer entry of the same output supersedes it, and so does a removal.
  entry.output.hash = 77;
  ASSERT_TRUE(record.Append(entry));
  BuildRecord reloaded(disk, kPath);
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.Size(), 1u);
  ASSERT_TRUE(reloaded.Find(root + "sub/a.dds", found));
  EXPECT_EQ(found.output.hash, 77u);
  ASSERT_TRUE(reloaded.Remove(root + "sub/a.dds"));
  EXPECT_EQ(reloaded.Size(), 0u);
}

// Workers look entries up without a lock the whole record shares while others append: each
// finds the loaded entries, and every append is found as soon as it is made.
TEST_F(BuildRecordTest, LookUpsBesideAppendsFindWhatWasThereAndWhatWasAdded) {
  constexpr int kLoaded = 200;
  constexpr int kAdded = 200;
  {
    BuildRecord record(disk, kPath);
    ASSERT_TRUE(record.Load());
    for (int i = 0; i < kLoaded; ++i) ASSERT_TRUE(record.Append(MakeEntry("old" + std::to_string(i))));
  }
  BuildRecord record(disk, kPath);
  ASSERT_TRUE(record.Load());
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&record, &missing, t] {
      RecordEntry found;
      uint64_t shared = 0;
      for (int round = 0; round < 20; ++round) {
        for (int i = t; i < kLoaded; i += 4) {
          if (!record.FindOwn("/out/old" + std::to_string(i) + ".dds", found, shared)) ++missing;
        }
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&record, &missing, t] {
      RecordEntry found;
      for (int i = t; i < kAdded; i += 2) {
        const std::string name = "new" + std::to_string(i);
        // A new shared part every tenth entry, so the parts appended are looked up too.
        RecordEntry entry = MakeEntry(name, static_cast<uint64_t>(i));
        entry.presetName = "P" + std::to_string(i / 10);
        if (!record.Append(entry) || !record.Find("/out/" + name + ".dds", found) ||
            !(found == entry)) {
          ++missing;
        }
        if (i % 7 == 0 && (!record.Remove("/out/" + name + ".dds") ||
                           record.Find("/out/" + name + ".dds", found))) {
          ++missing;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missing.load(), 0);
  const size_t removed = (kAdded + 6) / 7;
  EXPECT_EQ(record.Size(), kLoaded + kAdded - removed);
  BuildRecord reloaded(disk, kPath);
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.Size(), kLoaded + kAdded - removed);
}

TEST_F(BuildRecordTest, LockIsHeldUntilReleased) {
  const std::string lockPath = "target/" + std::string(BuildRecord::kLockName);
  std::unique_ptr<DiskLock> first = disk.TryLock(lockPath);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(disk.TryLock(lockPath), nullptr);
  first.reset();
  EXPECT_NE(disk.TryLock(lockPath), nullptr);
}

}  // namespace
