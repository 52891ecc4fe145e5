// The control inside a storage: its property stream as the "Contents" stream, in memory and in
// a compound file on disk that an independent reader can read, and the storage states of the
// platform's rules with the calls each refuses.
#include "tests/component/PersistenceSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/com/GuidText.h"

namespace {

using namespace persistence_test;

// The tests drive the control through IPersistStorage and compare the bytes in the storage with
// those its plain stream save gives. A control starts uninitialized, takes a storage by InitNew or
// Load, and from then on each Save has to be closed by SaveCompleted before the next one, while
// HandsOffStorage makes it let go of the storage until SaveCompleted hands one over. Contents are
// checked by reopening the stream, and ownership by counting references on the storage. Each test
// builds its own controls and storages, so only the screen resolution is common to them.
constexpr DWORD CreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns a pointer. A failed creation is recorded and the test goes on with whatever the pointer
// then holds.
ComPtr<IStorage> MemoryStorage() {
  ComPtr<IStorage> storage;
  EXPECT_EQ(StgCreateDocfile(nullptr, CreateMode, 0, OutPtr(storage)), S_OK);
  return storage;
}

// A stream that cannot be opened or read shows up through status when the caller passes it, and
// otherwise as bytes that differ from the expected ones. Streams inside a storage have to be
// opened with exclusive sharing, so the local pointer's release on return is what lets the next
// open succeed.
std::vector<BYTE> ContentsOf(IStorage* storage, HRESULT* status = nullptr) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, OutPtr(stream));
  std::vector<BYTE> bytes;
  if (SUCCEEDED(hr)) hr = ReadStreamContents(stream.Get(), &bytes);
  if (status) *status = hr;
  return bytes;
}

// What a storage's reference count is, without changing it.
ULONG References(IUnknown* object) {
  // Release returns the count left after it, so a storage held once goes to 2 and back, and 1 is
  // reported. The caller's own ComPtr is part of that number.
  object->AddRef();
  return object->Release();
}

class StoragePersistence : public ::testing::Test {
 protected:
  void SetUp() override { GdiSetScreenResolution(96, 96); }
};

}  // namespace

TEST_F(StoragePersistence, SaveWritesThePropertyStreamAsContentsAndLoadRestoresIt) {
  TestedControl original;
  original.control->put_VisType(vtFFTGlass);
  original.control->put_GridYMax(80);
  SIZEL extent{9000, 4000};
  original.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
  // Taken before the control meets any storage, as the reference for the Contents stream. The
  // later comparison therefore also needs InitNew to keep the properties set above.
  const std::vector<BYTE> stream = Save(original.control.Get(), FALSE);

  ComPtr<IStorage> storage = MemoryStorage();
  auto persist = original.Query<IPersistStorage>();
  ASSERT_EQ(persist->InitNew(storage.Get()), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE) << "a new storage starts clean";
  original.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
  // The detour through 9100 is a real change, so the control becomes dirty, and going back to 9000
  // makes the bytes to be saved equal the reference again.
  SIZEL other{9100, 4000};
  original.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &other);
  original.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
  ASSERT_EQ(persist->IsDirty(), S_OK);
  // OleSave writes the control's class id into the storage as well as calling Save, and
  // ReadClassStg below depends on that. SaveCompleted with null then ends the save and keeps the
  // current storage.
  ASSERT_EQ(OleSave(persist.Get(), storage.Get(), TRUE), S_OK);
  ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(ContentsOf(storage.Get()), stream);
  CLSID clsid{};
  ASSERT_EQ(ReadClassStg(storage.Get(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Spectrel2));

  TestedControl restored;
  ASSERT_EQ(restored.Query<IPersistStorage>()->Load(storage.Get()), S_OK);
  EXPECT_EQ(State(restored.control.Get()), State(original.control.Get()));
  EXPECT_EQ(restored.Query<IPersistStorage>()->IsDirty(), S_FALSE);

  // Saving again replaces the stream rather than adding to it.
  original.control->put_VisType(vtAnalog);
  ASSERT_EQ(persist->Save(storage.Get(), TRUE), S_OK);
  ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(ContentsOf(storage.Get()), Save(original.control.Get()));
}

TEST_F(StoragePersistence, ACompoundFileOnDiskHoldsTheSameBytesForAnIndependentReader) {
  ASSERT_STRNE(OLEFILE_PYTHON, "") << "no python3 with the olefile module (Debian python3-olefile)";
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/ondrel-persist-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/control.cfb";

  TestedControl original;
  original.control->put_BackColor(0x00204060);
  original.control->put_BorderStyle(bLowered);
  const std::vector<BYTE> stream = Save(original.control.Get(), FALSE);
  {
    // The block bounds the life of the file's storage pointer. The control has to give up its own
    // reference through HandsOffStorage as well, or the file would still be open when the reader
    // and StgOpenStorage come to it.
    ComPtr<IStorage> file;
    ASSERT_EQ(StgCreateDocfile(Utf8ToUtf16(path).c_str(), CreateMode | STGM_TRANSACTED, 0, OutPtr(file)), S_OK);
    auto persist = original.Query<IPersistStorage>();
    ASSERT_EQ(persist->InitNew(file.Get()), S_OK);
    ASSERT_EQ(OleSave(persist.Get(), file.Get(), TRUE), S_OK);
    ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
    // In transacted mode, changes not committed are dropped when the storage is released, so this
    // has to come before the block ends.
    ASSERT_EQ(file->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(persist->HandsOffStorage(), S_OK);
  }
  std::string listing;
  const std::string command = std::string("'") + OLEFILE_PYTHON + "' '" + OLEFILE_LISTING + "' '" + path + "' hex";
  // If the command cannot start or prints nothing, listing stays empty and the comparison below
  // fails.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
    ::pclose(pipe);
  }
  std::string hex;
  for (BYTE b : stream) {
    // Two hex digits and the terminating null; the padding turns 5 into "05", so each byte keeps
    // two places.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  // substr(1, 36) takes the braces off the 38-character class id. Comparing the whole listing also
  // means that an additional stream in the file would fail the test.
  EXPECT_EQ(listing, "sectors 512 version 3\n"
                     "root clsid " + GuidToString(CLSID_Spectrel2).substr(1, 36) + "\n"
                     "stream Contents " + std::to_string(stream.size()) + " " + hex + "\n");

  ComPtr<IStorage> reopened;
  ASSERT_EQ(StgOpenStorage(Utf8ToUtf16(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                           OutPtr(reopened)),
            S_OK);
  TestedControl restored;
  ASSERT_EQ(restored.Query<IPersistStorage>()->Load(reopened.Get()), S_OK);
  EXPECT_EQ(State(restored.control.Get()), State(original.control.Get()));
  EXPECT_EQ(restored.Pixels(), original.Pixels());
  std::filesystem::remove_all(folder);
}

TEST_F(StoragePersistence, StorageStatesRefuseWhatThePlatformsRulesRefuse) {
  TestedControl c;
  auto persist = c.Query<IPersistStorage>();
  ComPtr<IStorage> first = MemoryStorage();
  ComPtr<IStorage> second = MemoryStorage();
  const ULONG unheld = References(first.Get());
  // The steps share one control and run in order, each starting in the state the one before it
  // left. Moving or adding a step changes what the later ones test. A refused call must change
  // nothing: after Save(nullptr) fails with E_POINTER, the next Save(a) still succeeds from the
  // normal state.
  struct Step {
    const char* call;
    std::function<HRESULT()> run;
    HRESULT expected;
    bool holdsFirst;  // whether the control holds the first storage afterwards
  };
  IPersistStorage* p = persist.Get();
  IStorage* a = first.Get();
  IStorage* b = second.Get();
  const Step steps[] = {
      {"uninitialized Save", [&] { return p->Save(a, TRUE); }, E_UNEXPECTED, false},
      {"uninitialized SaveCompleted", [&] { return p->SaveCompleted(nullptr); }, E_UNEXPECTED, false},
      {"uninitialized HandsOffStorage", [&] { return p->HandsOffStorage(); }, E_UNEXPECTED, false},
      {"InitNew without a storage", [&] { return p->InitNew(nullptr); }, E_POINTER, false},
      {"InitNew", [&] { return p->InitNew(a); }, S_OK, true},
      {"InitNew again", [&] { return p->InitNew(b); }, CO_E_ALREADYINITIALIZED, true},
      {"Load once initialized", [&] { return p->Load(b); }, CO_E_ALREADYINITIALIZED, true},
      {"normal SaveCompleted", [&] { return p->SaveCompleted(nullptr); }, E_UNEXPECTED, true},
      {"normal Save without a storage", [&] { return p->Save(nullptr, TRUE); }, E_POINTER, true},
      {"normal Save", [&] { return p->Save(a, TRUE); }, S_OK, true},
      {"no-scribble Save", [&] { return p->Save(a, TRUE); }, E_UNEXPECTED, true},
      {"no-scribble SaveCompleted", [&] { return p->SaveCompleted(nullptr); }, S_OK, true},
      {"HandsOffStorage from normal", [&] { return p->HandsOffStorage(); }, S_OK, false},
      {"hands-off Save", [&] { return p->Save(a, TRUE); }, E_UNEXPECTED, false},
      {"hands-off HandsOffStorage", [&] { return p->HandsOffStorage(); }, E_UNEXPECTED, false},
      {"hands-off SaveCompleted without a storage", [&] { return p->SaveCompleted(nullptr); }, E_UNEXPECTED, false},
      {"hands-off SaveCompleted", [&] { return p->SaveCompleted(a); }, S_OK, true},
      {"Save again", [&] { return p->Save(a, TRUE); }, S_OK, true},
      {"HandsOffStorage after a save", [&] { return p->HandsOffStorage(); }, S_OK, false},
      {"hands-off after a save, SaveCompleted", [&] { return p->SaveCompleted(b); }, S_OK, false},
      {"Save into the new storage", [&] { return p->Save(b, TRUE); }, S_OK, false},
      {"SaveCompleted taking the first back", [&] { return p->SaveCompleted(a); }, S_OK, true},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.run(), step.expected) << step.call;
    // The exact count catches a reference leaked by a refused call as well as one missing after a
    // successful call.
    EXPECT_EQ(References(first.Get()), unheld + (step.holdsFirst ? 1 : 0)) << step.call;
  }
  EXPECT_EQ(ContentsOf(first.Get()), Save(c.control.Get())) << "every save went through";
}

TEST_F(StoragePersistence, DirtyStateFollowsSaveSaveAsAndSaveACopy) {
  TestedControl c;
  auto persist = c.Query<IPersistStorage>();
  auto object = c.Query<IOleObject>();
  ComPtr<IStorage> own = MemoryStorage();
  ComPtr<IStorage> copy = MemoryStorage();
  ASSERT_EQ(persist->InitNew(own.Get()), S_OK);
  int width = 6000;
  auto change = [&] {
    // Widening by 100 at each call gives 6100, 6200 and 6300, so no call repeats the current
    // extent and passes as no change.
    SIZEL extent{width += 100, 4000};
    object->SetExtent(DVASPECT_CONTENT, &extent);
  };
  change();
  // A copy saved elsewhere leaves the document as changed as it was.
  ASSERT_EQ(persist->Save(copy.Get(), FALSE), S_OK);
  ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  // Saved into its own storage, it is clean.
  ASSERT_EQ(persist->Save(own.Get(), TRUE), S_OK);
  ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // Saved as a new document, it belongs to that one and is clean.
  change();
  ASSERT_EQ(persist->Save(copy.Get(), FALSE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  // The Save before this is the same call as for the copy above. It is the storage passed here,
  // instead of null, that makes the control adopt the new document and become clean.
  ASSERT_EQ(persist->SaveCompleted(copy.Get()), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // Given a new storage after being hands-off from normal work, nothing was saved.
  change();
  ASSERT_EQ(persist->HandsOffStorage(), S_OK);
  ASSERT_EQ(persist->SaveCompleted(own.Get()), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST_F(StoragePersistence, LoadWithoutAUsableContentsStreamLeavesTheControlUninitialized) {
  TestedControl c;
  auto persist = c.Query<IPersistStorage>();
  ComPtr<IStorage> empty = MemoryStorage();
  EXPECT_EQ(persist->Load(empty.Get()), STG_E_FILENOTFOUND);
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);

  ComPtr<IStorage> damaged = MemoryStorage();
  {
    ComPtr<IStream> contents;
    ASSERT_EQ(damaged->CreateStream(u"Contents", CreateMode, 0, 0, OutPtr(contents)), S_OK);
    // The first 30 bytes of a good stream: it opens under the right name but ends too early, so
    // the failure comes from reading and not from finding it. The enclosing block releases the
    // exclusively opened stream before Load needs it.
    ASSERT_EQ(contents->Write(kDefaultStream.data(), 30, nullptr), S_OK);
  }
  EXPECT_EQ(persist->Load(damaged.Get()), STG_E_READFAULT);
  // The one reference left is the test's own pointer.
  EXPECT_EQ(References(damaged.Get()), 1u) << "a failed load keeps no storage";
  EXPECT_EQ(persist->Save(damaged.Get(), TRUE), E_UNEXPECTED);
  EXPECT_EQ(persist->InitNew(empty.Get()), S_OK) << "still free to start new";
}
