// The engine's registries of base files: one object per file per process,
// in-memory files that outlive their handles, temporary files that vanish
// with the last close, the in-use and exclusive refusals, unique names and
// listings.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BaseFile.h"
#include "engine/library/system/OSFiles.h"
#include "engine/library/system/SystemInfo.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

// The tests reach the registries through the engine's create, open, close, rename and delete
// calls. A call that opens a file returns a positive handle or a negated error code and sets the
// object pointer through a reference. A bool picks between the registry of disk files and that of
// in-memory files. The two differ at the last close: a disk object is freed then, while a plain
// in-memory one stays with its data until it is deleted.
class FileRegistryTest : public ::testing::Test {
protected:
  // Opens shared and read-write; returns the handle or the negative code.
  int32_t Open(const std::string& name, bool inMemory, TBaseFile*& file, bool exclusive = false,
               bool temporary = false) {
    // Both flags are dropped on return, so a caller of this helper can't tell whether its handle
    // may write. A test that cares about that calls OpenBaseFile itself.
    bool readOnly = false;
    bool forced = false;
    return engine->OpenBaseFile(name, {.InMemory = inMemory, .Temporary = temporary, .Exclusive = exclusive}, readOnly,
                                forced, file);
  }
  std::string Write(TBaseFile* file, int32_t handle, const std::string& text) {
    // Nothing here shortens the file, so a shorter text written later would leave the tail of a
    // longer one behind. The results of the seek and the write are ignored; a failure shows when
    // the text is read back.
    file->Seek(handle, OS_SEEK_BEGIN, 0);
    file->WriteData(handle, text.data(), static_cast<int32_t>(text.size()));
    return text;
  }
  std::string Read(TBaseFile* file, int32_t handle) {
    // EnterState and LeaveState bracket the size, the seek and the read, so an early return put
    // between them would leave the pair open.
    file->EnterState();
    const int64_t size = file->GetSize();
    file->Seek(handle, OS_SEEK_BEGIN, 0);
    // The buffer starts as NUL characters of the full file size, so a short read leaves NULs at
    // the end and fails the caller's comparison.
    std::string text(static_cast<size_t>(size), '\0');
    file->ReadData(handle, text.data(), static_cast<int32_t>(size));
    file->LeaveState();
    return text;
  }

  // Members are destroyed in reverse order: the directory goes first, while the engine scope still
  // exists. Swapping the two lines would change what is still open when the directory is removed.
  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
};

TEST_F(FileRegistryTest, APhysicalFileIsOneObjectPerProcess) {
  const std::string name = dir.File("Customer.dat");
  TBaseFile* created = nullptr;
  const int32_t h1 = engine->CreateBaseFile(name, {}, created);
  // ASSERT rather than EXPECT, since the next line uses the object and a refused create gives none
  // to use.
  ASSERT_GT(h1, 0);
  Write(created, h1, "record");
  ASSERT_EQ(engine->CloseBaseFile(created, false, h1), 0);
  EXPECT_EQ(engine->RegisteredFileCount(false), 0u);  // freed with its last handle

  TBaseFile* a = nullptr;
  TBaseFile* b = nullptr;
  const int32_t ha = Open(name, false, a);
  const int32_t hb = Open("  " + dir.File("CUSTOMER.DAT") + " ", false, b);  // trimmed, case ignored
  ASSERT_GT(ha, 0);
  ASSERT_GT(hb, 0);
  // One object serves both opens, but each open has a handle of its own: OpenCount goes to 2 while
  // the registry still counts one file.
  EXPECT_EQ(a, b);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(a->OpenCount(), 2);
  EXPECT_EQ(engine->RegisteredFileCount(false), 1u);
  // The object that wrote this text was freed at line's start of the test's second half, so the
  // text must come from the disk.
  EXPECT_EQ(Read(b, hb), "record");

  // Pointers a and b are the same object, so b stays valid here only because hb is still open. The
  // count goes from 1 to 0 with the second close.
  EXPECT_EQ(engine->CloseBaseFile(a, false, ha), 0);
  EXPECT_EQ(engine->RegisteredFileCount(false), 1u);
  EXPECT_EQ(engine->CloseBaseFile(b, false, hb), 0);
  EXPECT_EQ(engine->RegisteredFileCount(false), 0u);
  EXPECT_TRUE(FileExistsOnDisk(name));
}

TEST_F(FileRegistryTest, ClosingWhatIsNotOpenGivesNotFound) {
  TBaseFile* file = nullptr;
  // A null object is answered with a code, not dereferenced.
  EXPECT_EQ(engine->CloseBaseFile(nullptr, false, 1), -KESTRO_OSENOENT);
  const int32_t h = engine->CreateBaseFile("Memory/x.dat", {.InMemory = true}, file);
  ASSERT_GT(h, 0);
  EXPECT_EQ(engine->CloseBaseFile(file, false, h), -KESTRO_OSENOENT);  // wrong registry
  EXPECT_EQ(engine->CloseBaseFile(file, true, h), 0);
  EXPECT_EQ(engine->CloseBaseFile(file, true, h), -KESTRO_OSENOENT);  // no handle open
  // This object carries the name of a registered file but was never entered in the registry, and
  // sharing the name does not make it closable.
  TMemoryFile stranger(engine.Engine());
  stranger.SetFileName("Memory/x.dat");
  EXPECT_EQ(engine->CloseBaseFile(&stranger, true, 1), -KESTRO_OSENOENT);
}

TEST_F(FileRegistryTest, InMemoryFilesExistOnlyAfterCreateAndKeepTheirData) {
  TBaseFile* file = nullptr;
  // Opening never creates: before the first create the name is unknown, and the object pointer
  // stays null.
  EXPECT_EQ(Open("Memory/Parts.dat", true, file), -KESTRO_OSENOENT);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(engine->FileExists("Memory/Parts.dat", true));

  const int32_t h = engine->CreateBaseFile("Memory/Parts.dat", {.InMemory = true}, file);
  ASSERT_GT(h, 0);
  Write(file, h, "bolts and nuts");
  ASSERT_EQ(engine->CloseBaseFile(file, true, h), 0);
  EXPECT_TRUE(engine->FileExists("memory/parts.DAT", true));

  TBaseFile* again = nullptr;
  const int32_t h2 = Open("Memory/Parts.dat", true, again);
  ASSERT_GT(h2, 0);
  // Getting the same address back shows that the object itself stayed registered between the close
  // and this open, with its data in it.
  EXPECT_EQ(again, file);
  EXPECT_EQ(Read(again, h2), "bolts and nuts");
  EXPECT_EQ(engine->DeleteBaseFile("Memory/Parts.dat", true), -KESTRO_OSEACCES);  // in use
  engine->CloseBaseFile(again, true, h2);
  EXPECT_EQ(engine->DeleteBaseFile("Memory/Parts.dat", true), 0);
  // After the delete the name is as unknown as before the create, for an open and for a second
  // delete alike.
  EXPECT_EQ(Open("Memory/Parts.dat", true, file), -KESTRO_OSENOENT);
  EXPECT_EQ(engine->DeleteBaseFile("Memory/Parts.dat", true), -KESTRO_OSENOENT);
}

TEST_F(FileRegistryTest, TemporaryFilesVanishWithTheirLastClose) {
  const std::string name = dir.File("tmp1.dat");
  TBaseFile* file = nullptr;
  const int32_t h1 = engine->CreateBaseFile(name, {.Temporary = true}, file);
  ASSERT_GT(h1, 0);
  Write(file, h1, "scratch");
  // A second engine handle on the exclusive file is refused ...
  TBaseFile* other = nullptr;
  EXPECT_EQ(Open(name, false, other, false, true), -KESTRO_OSEACCES);
  EXPECT_EQ(engine->CloseBaseFile(file, false, h1), 0);
  EXPECT_FALSE(FileExistsOnDisk(name));
  EXPECT_EQ(engine->RegisteredFileCount(false), 0u);

  // ... so share one through an open: temporary too, it goes at the last close.
  ASSERT_GT(engine->CreateBaseFile(name, {}, file), 0);
  // The literal 1 counts on the first handle of a fresh object being 1. With another numbering
  // this close would fail and the file would stay registered. Other tests here lean on the same
  // rule.
  engine->CloseBaseFile(file, false, 1);
  // The create above was not temporary, so its close left the file on disk. The temporary flag
  // comes from these two opens.
  const int32_t a = Open(name, false, file, false, true);
  const int32_t b = Open(name, false, other, false, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(engine->CloseBaseFile(file, false, a), 0);
  // Handle b is still open, so the first of the two closes must not delete the file yet.
  EXPECT_TRUE(FileExistsOnDisk(name));
  EXPECT_EQ(engine->CloseBaseFile(other, false, b), 0);
  EXPECT_FALSE(FileExistsOnDisk(name));

  // In memory: a temporary file is dropped too, a plain one stays.
  const int32_t m = engine->CreateBaseFile("Memory/tmp.dat", {.InMemory = true, .Temporary = true}, file);
  ASSERT_GT(m, 0);
  EXPECT_EQ(engine->CloseBaseFile(file, true, m), 0);
  EXPECT_FALSE(engine->FileExists("Memory/tmp.dat", true));
}

TEST_F(FileRegistryTest, InUseAndExclusiveClashesAreRefused) {
  const std::string name = dir.File("Vendor.dat");
  const std::string other = dir.File("Other.dat");
  TBaseFile* file = nullptr;
  ASSERT_GT(engine->CreateBaseFile(name, {}, file), 0);
  engine->CloseBaseFile(file, false, 1);
  // Both files end up closed and unregistered, so the refusals below stem from the one handle
  // opened next.
  ASSERT_GT(engine->CreateBaseFile(other, {}, file), 0);
  engine->CloseBaseFile(file, false, 1);

  TBaseFile* shared = nullptr;
  const int32_t h = Open(name, false, shared);
  ASSERT_GT(h, 0);
  TBaseFile* second = nullptr;
  EXPECT_EQ(Open(name, false, second, true), -KESTRO_OSEACCES);  // exclusive on an open file
  EXPECT_EQ(engine->CreateBaseFile(name, {}, second), -KESTRO_OSEACCES);
  EXPECT_EQ(engine->RenameBaseFile(name, false, dir.File("New.dat")), -KESTRO_OSEACCES);
  EXPECT_EQ(engine->DeleteBaseFile(name, false), -KESTRO_OSEACCES);
  EXPECT_EQ(engine->RenameBaseFile(other, false, name), -KESTRO_OSEACCES);  // onto a registered name
  // A refused rename must leave its source where it was.
  EXPECT_TRUE(FileExistsOnDisk(other));
  // The shared handle has to go first; an exclusive open is refused while it exists.
  engine->CloseBaseFile(shared, false, h);

  TBaseFile* exclusive = nullptr;
  const int32_t x = Open(name, false, exclusive, true);
  ASSERT_GT(x, 0);
  EXPECT_EQ(Open(name, false, second), -KESTRO_OSEACCES);  // shared open of an exclusive file
  engine->CloseBaseFile(exclusive, false, x);
  // The refused calls left no handle and no registry entry behind, so closing the exclusive handle
  // empties the registry.
  EXPECT_EQ(engine->RegisteredFileCount(false), 0u);
}

TEST_F(FileRegistryTest, RenameAndDeleteOfUnregisteredAndRegisteredFiles) {
  const std::string name = dir.File("A.dat");
  TBaseFile* file = nullptr;
  ASSERT_GT(engine->CreateBaseFile(name, {}, file), 0);
  engine->CloseBaseFile(file, false, 1);
  // The file is closed and so unregistered; the rename works on the disk alone.
  EXPECT_EQ(engine->RenameBaseFile(name, false, dir.File("B.dat")), 0);
  EXPECT_FALSE(FileExistsOnDisk(name));
  EXPECT_TRUE(FileExistsOnDisk(dir.File("B.dat")));
  EXPECT_EQ(engine->DeleteBaseFile(dir.File("B.dat"), false), 0);
  EXPECT_FALSE(FileExistsOnDisk(dir.File("B.dat")));
  EXPECT_EQ(engine->DeleteBaseFile(dir.File("B.dat"), false), -KESTRO_OSENOENT);
  EXPECT_EQ(engine->RenameBaseFile(dir.File("B.dat"), false, dir.File("C.dat")), -KESTRO_OSENOENT);

  // A registered in-memory file moves to its new sorted place.
  for (const char* n : {"Memory/b.dat", "Memory/d.dat", "Memory/f.dat"}) {
    ASSERT_GT(engine->CreateBaseFile(n, {.InMemory = true}, file), 0);
    engine->CloseBaseFile(file, true, 1);
  }
  // b.dat was first of the three names and z.dat sorts last, so the entry has to pass d.dat and
  // f.dat.
  EXPECT_EQ(engine->RenameBaseFile("Memory/b.dat", true, "Memory/z.dat"), 0);
  EXPECT_EQ(engine->RenameBaseFile("Memory/q.dat", true, "Memory/r.dat"), -KESTRO_OSENOENT);
  std::vector<std::string> names;
  engine->ListFileNames(true, "Memory/*.dat", names, true);
  EXPECT_EQ(names, (std::vector<std::string>{"d.dat", "f.dat", "z.dat"}));
  TBaseFile* moved = nullptr;
  ASSERT_GT(Open("Memory/Z.DAT", true, moved), 0);
  // The lookup ignores case, but the object keeps the spelling given to the rename, not the one
  // used by this open.
  EXPECT_EQ(moved->FileName(), "Memory/z.dat");
}

TEST_F(FileRegistryTest, ListFileNamesByMask) {
  TBaseFile* file = nullptr;
  for (const char* n : {"Memory/Cust.dat", "Memory/Cust.idx", "Memory/Vend.dat"}) {
    ASSERT_GT(engine->CreateBaseFile(n, {.InMemory = true}, file), 0);
    engine->CloseBaseFile(file, true, 1);
  }
  std::vector<std::string> names;
  // The mask ignores case, and the last argument false drops the extension: Cust.dat is listed as
  // Cust. The folder is left out in either form.
  engine->ListFileNames(true, "Memory/*.DAT", names, false);
  EXPECT_EQ(names, (std::vector<std::string>{"Cust", "Vend"}));
  // The vector still holds Cust and Vend from the call before; the exact comparison shows that a
  // listing replaces the old contents.
  engine->ListFileNames(true, "Memory/cu*", names, true);
  EXPECT_EQ(names, (std::vector<std::string>{"Cust.dat", "Cust.idx"}));

  for (const char* n : {"Cust.dat", "Vend.dat", "Cust.idx"}) {
    ASSERT_GT(engine->CreateBaseFile(dir.File(n), {}, file), 0);
    engine->CloseBaseFile(file, false, 1);
  }
  engine->ListFileNames(false, dir.File("*.dat"), names, false);
  EXPECT_EQ(names, (std::vector<std::string>{"Cust", "Vend"}));
}

TEST_F(FileRegistryTest, MakeUniqueFileNameCountsPastTakenNamesAndStopsAtItsBound) {
  // The prefix is at most the first five digits of the calling thread's id, so it must be taken on
  // the thread that calls the engine. Thread 1234567 would get 123450.dat as its first name.
  const std::string prefix = std::to_string(GetOwnThreadId()).substr(0, 5);
  const std::string first = engine->MakeUniqueFileName(dir.Path().string(), ".dat", false);
  EXPECT_EQ(first, dir.File(prefix + "0.dat"));

  TBaseFile* file = nullptr;
  // The returned name is not reserved: until the file is created, the same call could give it out
  // again.
  ASSERT_GT(engine->CreateBaseFile(first, {}, file), 0);
  engine->CloseBaseFile(file, false, 1);  // on disk only now
  EXPECT_EQ(engine->MakeUniqueFileName(dir.Path().string(), ".dat", false), dir.File(prefix + "1.dat"));

  for (int n = 0; n < 5; ++n) {
    ASSERT_GT(engine->CreateBaseFile("Memory/" + prefix + std::to_string(n) + ".idx", {.InMemory = true}, file), 0);
    engine->CloseBaseFile(file, true, 1);
  }
  // Numbers 0 to 4 are taken in memory, so the first free one is 5.
  EXPECT_EQ(engine->MakeUniqueFileName("Memory", ".idx", true), "Memory/" + prefix + "5.idx");
  // With a bound of 5 the numbers 0 to 4 are tried and found taken. Number 5 is free but past the
  // bound, so the result is empty.
  EXPECT_EQ(engine->MakeUniqueFileName("Memory", ".idx", true, 5), "");
}

TEST_F(FileRegistryTest, ALaterOpenIsToldWhenTheSharedHandleReadsOnly) {
  const std::string name = dir.File("Ledger.dat");
  TBaseFile* file = nullptr;
  ASSERT_GT(engine->CreateBaseFile(name, {}, file), 0);
  engine->CloseBaseFile(file, false, 1);

  // Both flags are passed by reference. readOnly carries the request in and the outcome back;
  // forced starts true to show that the call sets it, and comes back false because reading only
  // was asked for.
  bool readOnly = true;
  bool forced = true;
  TBaseFile* reader = nullptr;
  const int32_t r = engine->OpenBaseFile(name, {}, readOnly, forced, reader);
  ASSERT_GT(r, 0);
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(forced);

  readOnly = false;
  TBaseFile* writer = nullptr;
  const int32_t w = engine->OpenBaseFile(name, {}, readOnly, forced, writer);
  ASSERT_GT(w, 0);
  EXPECT_EQ(writer, reader);
  EXPECT_TRUE(readOnly);  // the one OS handle cannot write
  const uint8_t b = 1;
  EXPECT_EQ(writer->WriteData(w, &b, 1), -1);
  // Both handles must close here. While the object lives, it keeps its read-only OS handle and the
  // next open could not write.
  engine->CloseBaseFile(reader, false, r);
  engine->CloseBaseFile(writer, false, w);

  // Opened for writing first, a read-only request still reads only.
  readOnly = false;
  const int32_t w2 = engine->OpenBaseFile(name, {}, readOnly, forced, writer);
  readOnly = true;
  const int32_t r2 = engine->OpenBaseFile(name, {}, readOnly, forced, reader);
  EXPECT_TRUE(readOnly);
  // The read-only limit of r2 belongs to that handle and not to the object: a third open that asks
  // for writing still gets it.
  readOnly = false;
  const int32_t w3 = engine->OpenBaseFile(name, {}, readOnly, forced, reader);
  EXPECT_FALSE(readOnly);
  // The three handles belong to one object, so writer serves to close them all, including the two
  // returned through reader.
  for (int32_t h : {w2, r2, w3})
    engine->CloseBaseFile(writer, false, h);
  EXPECT_EQ(engine->RegisteredFileCount(false), 0u);
}

TEST_F(FileRegistryTest, ConcurrentOpensShareOneObject) {
  const std::string name = dir.File("Shared.dat");
  TBaseFile* file = nullptr;
  ASSERT_GT(engine->CreateBaseFile(name, {}, file), 0);
  engine->CloseBaseFile(file, false, 1);

  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  // The threads only count failures, and the main thread does the asserting after the joins.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        TBaseFile* f = nullptr;
        bool readOnly = false;
        bool forced = false;
        const int32_t h = engine->OpenBaseFile(name, {}, readOnly, forced, f);
        // While this thread holds a handle the count must be exactly 1. A count of 0 would mean
        // that another thread's close dropped the entry, and 2 that racing opens made two objects.
        if (h <= 0 || engine->RegisteredFileCount(false) != 1) {
          ++failures;
          continue;
        }
        if (engine->CloseBaseFile(f, false, h) != 0)
          ++failures;
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(engine->RegisteredFileCount(false), 0u);
}

TEST_F(FileRegistryTest, DeactivationFreesOpenFiles) {
  TBaseFile* file = nullptr;
  ASSERT_GT(engine->CreateBaseFile(dir.File("open.dat"), {}, file), 0);
  // One open handle in either registry; the pointer to the disk object is overwritten, as neither
  // object may be used after the deactivation.
  ASSERT_GT(engine->CreateBaseFile("Memory/open.dat", {.InMemory = true}, file), 0);
  engine->Deactivate();
  EXPECT_EQ(engine->RegisteredFileCount(false), 0u);
  EXPECT_EQ(engine->RegisteredFileCount(true), 0u);
  // The OS handle went with the object: the file can be opened exclusively.
  engine->Activate("kestro.lck");
  const int32_t h = Open(dir.File("open.dat"), false, file, true);
  ASSERT_GT(h, 0);
  engine->CloseBaseFile(file, false, h);
}

}  // namespace
}  // namespace kestro
