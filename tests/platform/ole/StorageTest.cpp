// Storages behave the same in memory, on a file and on a byte array: elements keep their bytes,
// names and modes follow the platform's rules, an element opens once at a time, transacted
// storages hold their changes until they commit, copies and moves carry whole trees.
#include "platform/ole/Storage.h"

#include <functional>

#include "tests/platform/ole/StorageSupport.h"

namespace {

using namespace storage_test;

constexpr CLSID kClassA = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};
constexpr CLSID kClassB = {0xA1B2C3D4, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// One way of keeping a root storage. The lock bytes are passed by reference so that create can
// leave them with the fixture and reopen can read the same bytes later.
struct StorageKind {
  const char* name;
  // Makes a new root storage; reopen (absent for storages that live in memory only) opens what
  // the last commit left.
  std::function<ComPtr<IStorage>(ScratchDir&, ComPtr<ILockBytes>&)> create;
  std::function<ComPtr<IStorage>(ScratchDir&, ComPtr<ILockBytes>&)> reopen;
  // Makes test output show the kind's name instead of a dump of the object's bytes.
  friend void PrintTo(const StorageKind& kind, std::ostream* os) { *os << kind.name; }
};

// Positions matter: the persistent suite below picks entries 1 and 2, the ones that have a reopen
// function.
const StorageKind kKinds[] = {
    {"memory",
     [](ScratchDir&, ComPtr<ILockBytes>&) {
       ComPtr<IStorage> s;
       EXPECT_EQ(StgCreateDocfile(nullptr, CreateNew, 0, OutPtr(s)), S_OK);
       return s;
     },
     nullptr},
    {"file",
     [](ScratchDir& dir, ComPtr<ILockBytes>&) {
       ComPtr<IStorage> s;
       EXPECT_EQ(StgCreateDocfile(dir.File("doc.cfb").c_str(), CreateNew, 0, OutPtr(s)), S_OK);
       return s;
     },
     [](ScratchDir& dir, ComPtr<ILockBytes>&) {
       ComPtr<IStorage> s;
       EXPECT_EQ(StgOpenStorage(dir.File("doc.cfb").c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                OutPtr(s)),
                 S_OK);
       return s;
     }},
    {"bytes",
     [](ScratchDir&, ComPtr<ILockBytes>& bytes) {
       // A null handle asks for newly allocated memory, and TRUE has it freed along with the lock
       // bytes object. The fixture keeps that object, so the content outlives the root storage.
       EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)), S_OK);
       ComPtr<IStorage> s;
       EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), CreateNew, 0, OutPtr(s)), S_OK);
       return s;
     },
     [](ScratchDir&, ComPtr<ILockBytes>& bytes) {
       ComPtr<IStorage> s;
       EXPECT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                            OutPtr(s)),
                 S_OK);
       return s;
     }},
};

class EveryStorage : public ::testing::TestWithParam<StorageKind> {
 protected:
  // A fatal failure here keeps the test body from running, so Root() is not null inside the tests.
  void SetUp() override {
    m_root = GetParam().create(m_dir, m_bytes);
    ASSERT_TRUE(m_root);
  }
  IStorage* Root() { return m_root.Get(); }
  // A failure is recorded but does not stop the test, and the result is then null. With the
  // default mode an existing element of that name is replaced.
  ComPtr<IStorage> Sub(IStorage* parent, const char16_t* name, DWORD mode = CreateNew) {
    ComPtr<IStorage> sub;
    EXPECT_EQ(parent->CreateStorage(name, mode, 0, 0, OutPtr(sub)), S_OK) << Utf16ToUtf8(name);
    return sub;
  }

  // Members are destroyed in reverse order: first the root closes, then the lock bytes go, and the
  // folder with its file is removed last.
  ScratchDir m_dir;
  ComPtr<ILockBytes> m_bytes;
  ComPtr<IStorage> m_root;
};

// A tree with streams of every length class, an empty stream, a nested storage with a class.
void BuildSample(IStorage* root) {
  ASSERT_EQ(root->SetClass(kClassA), S_OK);
  ASSERT_EQ(PutStream(root, u"Contents", Bytes("the property stream")), S_OK);
  ASSERT_EQ(PutStream(root, u"b", Bytes("x")), S_OK);
  ASSERT_EQ(PutStream(root, u"Zeta", {}), S_OK);
  // Compound files keep streams shorter than 4096 bytes in a shared mini stream. At 5000 bytes
  // this one is stored in regular sectors, while the others stay below the limit.
  ASSERT_EQ(PutStream(root, u"ab", std::vector<BYTE>(5000, 0x5A)), S_OK);
  ComPtr<IStorage> sub;
  ASSERT_EQ(root->CreateStorage(u"Sub", CreateNew, 0, 0, OutPtr(sub)), S_OK);
  ASSERT_EQ(sub->SetClass(kClassB), S_OK);
  ASSERT_EQ(PutStream(sub.Get(), u"inner", Bytes("deep")), S_OK);
  ComPtr<IStorage> empty;
  ASSERT_EQ(sub->CreateStorage(u"Empty", CreateNew, 0, 0, OutPtr(empty)), S_OK);
}

const char kSampleListing[] =
    "b stream 1\n"
    "ab stream 5000\n"
    "Sub storage {A1B2C3D4-0001-0002-0102-030405060708}\n"
    "  Empty storage {00000000-0000-0000-0000-000000000000}\n"
    "  inner stream 4\n"
    "Zeta stream 0\n"
    "Contents stream 19\n";

}  // namespace

TEST_P(EveryStorage, ElementsKeepTheirBytesAndEnumerateShorterNamesFirst) {
  BuildSample(Root());
  EXPECT_EQ(Listing(Root()), kSampleListing);
  EXPECT_EQ(GetStream(Root(), u"Contents"), Bytes("the property stream"));
  EXPECT_EQ(GetStream(Root(), u"ab"), std::vector<BYTE>(5000, 0x5A));

  STATSTG stat{};
  // With STATFLAG_NONAME no name is allocated, so there is nothing to free after this call. The
  // later Stat with STATFLAG_DEFAULT does return an allocated name, which the test frees.
  ASSERT_EQ(Root()->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STORAGE));
  EXPECT_TRUE(IsEqualCLSID(stat.clsid, kClassA));
  EXPECT_EQ(stat.pwcsName, nullptr);

  ComPtr<IStream> stream;
  ASSERT_EQ(Root()->OpenStream(u"Contents", nullptr, STGM_READ | Exclusive, 0, OutPtr(stream)), S_OK);
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(std::u16string(stat.pwcsName), u"Contents");
  EXPECT_EQ(stat.cbSize.QuadPart, 19u);
  CoTaskMemFree(stat.pwcsName);
}

// Storages on a file or a byte array: what was committed is there again when reopened.
class EveryPersistentStorage : public EveryStorage {};

TEST_P(EveryPersistentStorage, CommittedTreeReopensAsItWasWritten) {
  BuildSample(Root());
  ASSERT_EQ(Root()->Commit(STGC_DEFAULT), S_OK);
  // The root was created for exclusive use, so it is released before the same file or bytes are
  // opened again.
  m_root = nullptr;
  ComPtr<IStorage> again = GetParam().reopen(m_dir, m_bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(Listing(again.Get()), kSampleListing);
  EXPECT_EQ(GetStream(again.Get(), u"ab"), std::vector<BYTE>(5000, 0x5A));
  STATSTG stat{};
  ASSERT_EQ(again->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_TRUE(IsEqualCLSID(stat.clsid, kClassA));
}

TEST_P(EveryStorage, NamesFollowThePlatformsRules) {
  // A directory entry has room for 32 UTF-16 units including the terminator, so 31 characters is
  // the longest name and 32 is one too many.
  const std::u16string longest(31, u'n');
  const std::u16string tooLong(32, u'n');
  // 0xD800 is the first half of a surrogate pair; followed by the terminator it is not valid
  // UTF-16.
  const char16_t loneSurrogate[] = {u'a', 0xD800, 0};
  struct Case {
    const char16_t* name;
    HRESULT expected;
  } cases[] = {
      {longest.c_str(), S_OK},     {u"\x05SummaryInformation", S_OK}, {tooLong.c_str(), STG_E_INVALIDNAME},
      {u"", STG_E_INVALIDNAME},    {u"a/b", STG_E_INVALIDNAME},        {u"a\\b", STG_E_INVALIDNAME},
      {u"a:b", STG_E_INVALIDNAME}, {u"a!b", STG_E_INVALIDNAME},        {loneSurrogate, STG_E_INVALIDNAME},
      {nullptr, STG_E_INVALIDPOINTER},
  };
  for (const Case& c : cases) {
    // Stays open while a storage of the same name is tried. A valid name therefore gives S_OK for
    // the stream and STG_E_ACCESSDENIED for the storage, while a bad name gives its own error both
    // times.
    ComPtr<IStream> stream;
    EXPECT_EQ(Root()->CreateStream(c.name, CreateNew, 0, 0, OutPtr(stream)), c.expected)
        << (c.name ? Utf16ToUtf8(c.name) : "(null)");
    ComPtr<IStorage> storage;
    EXPECT_EQ(Root()->CreateStorage(c.name, CreateNew, 0, 0, OutPtr(storage)),
              c.expected == S_OK ? STG_E_ACCESSDENIED : c.expected)
        << "the stream of that name is still open";
  }
  // Names compare without regard to case and keep the case they were made with.
  ASSERT_EQ(PutStream(Root(), u"Data", Bytes("1")), S_OK);
  EXPECT_EQ(GetStream(Root(), u"DATA"), Bytes("1"));
  ComPtr<IStream> clash;
  // ReadWrite is used because it lacks STGM_CREATE. With CreateNew the existing "Data" would be
  // replaced instead of reported as a clash.
  EXPECT_EQ(Root()->CreateStream(u"data", ReadWrite, 0, 0, OutPtr(clash)), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(clash.Get(), nullptr);
  EXPECT_NE(Listing(Root()).find("Data stream 1"), std::string::npos);
}

TEST_P(EveryStorage, ModesOfInnerElementsFollowThePlatformsRules) {
  ASSERT_EQ(PutStream(Root(), u"s", Bytes("abc")), S_OK);
  // The returned pointer is dropped at the end of this statement, which closes the storage. Were
  // it still open, the open calls below could fail for that reason instead of the one under test.
  Sub(Root(), u"t");
  struct Case {
    const char* what;
    // Each call fills one of the two results, and the loop checks that both are still null after
    // the refusal.
    std::function<HRESULT(IStorage*, ComPtr<IStream>&, ComPtr<IStorage>&)> call;
    HRESULT expected;
  } cases[] = {
      {"stream not exclusive",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) {
         // Elements inside a storage must be opened with STGM_SHARE_EXCLUSIVE; other sharing modes
         // are refused even for a new name.
         return r->CreateStream(u"n", STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, 0, OutPtr(s));
       },
       STG_E_INVALIDFLAG},
      {"transacted stream",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) {
         return r->CreateStream(u"n", CreateNew | STGM_TRANSACTED, 0, 0, OutPtr(s));
       },
       STG_E_INVALIDFLAG},
      {"access 3",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) { return r->CreateStream(u"n", 3 | Exclusive, 0, 0, OutPtr(s)); },
       STG_E_INVALIDFLAG},
      {"delete on release",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) {
         return r->CreateStream(u"n", CreateNew | STGM_DELETEONRELEASE, 0, 0, OutPtr(s));
       },
       STG_E_INVALIDFLAG},
      {"create flag on open",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) { return r->OpenStream(u"s", nullptr, CreateNew, 0, OutPtr(s)); },
       STG_E_INVALIDFLAG},
      {"reserved argument",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) { return r->CreateStream(u"n", CreateNew, 1, 0, OutPtr(s)); },
       STG_E_INVALIDPARAMETER},
      {"storage not exclusive",
       [](IStorage* r, ComPtr<IStream>&, ComPtr<IStorage>& g) {
         return r->OpenStorage(u"t", nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, OutPtr(g));
       },
       STG_E_INVALIDFLAG},
      {"open a stream as a storage",
       [](IStorage* r, ComPtr<IStream>&, ComPtr<IStorage>& g) {
         // The name exists but belongs to the other kind of element, and that is reported as not
         // found. The reverse case below behaves alike.
         return r->OpenStorage(u"s", nullptr, ReadWrite, nullptr, 0, OutPtr(g));
       },
       STG_E_FILENOTFOUND},
      {"open a storage as a stream",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) { return r->OpenStream(u"t", nullptr, ReadWrite, 0, OutPtr(s)); },
       STG_E_FILENOTFOUND},
      {"open a missing stream",
       [](IStorage* r, ComPtr<IStream>& s, ComPtr<IStorage>&) { return r->OpenStream(u"zz", nullptr, ReadWrite, 0, OutPtr(s)); },
       STG_E_FILENOTFOUND},
  };
  for (const Case& c : cases) {
    ComPtr<IStream> stream;
    ComPtr<IStorage> storage;
    EXPECT_EQ(c.call(Root(), stream, storage), c.expected) << c.what;
    EXPECT_EQ(stream.Get(), nullptr) << c.what;
    EXPECT_EQ(storage.Get(), nullptr) << c.what;
  }
  // "n" was never created, and "s" still has its three bytes although one of the refused calls
  // opened it with the create flag.
  EXPECT_EQ(Listing(Root()), "s stream 3\nt storage {00000000-0000-0000-0000-000000000000}\n")
      << "no refused call left anything behind";
}

TEST_P(EveryStorage, AnElementOpensOnceAtATimeAndADestroyedOneIsReverted) {
  ComPtr<IStream> first;
  ASSERT_EQ(Root()->CreateStream(u"s", CreateNew, 0, 0, OutPtr(first)), S_OK);
  ComPtr<IStream> second;
  EXPECT_EQ(Root()->OpenStream(u"s", nullptr, ReadWrite, 0, OutPtr(second)), STG_E_ACCESSDENIED);
  // STGM_CREATE would replace a closed element, but it does not override the lock of an open one.
  EXPECT_EQ(Root()->CreateStream(u"s", CreateNew, 0, 0, OutPtr(second)), STG_E_ACCESSDENIED);
  EXPECT_EQ(Root()->RenameElement(u"s", u"r"), STG_E_ACCESSDENIED);
  ComPtr<IStream> clone;
  ASSERT_EQ(first->Clone(OutPtr(clone)), S_OK);
  // The clone refers to the same element, so releasing the first stream is not enough to free it.
  // The element can be opened again once the clone is gone too.
  first = nullptr;
  EXPECT_EQ(Root()->OpenStream(u"s", nullptr, ReadWrite, 0, OutPtr(second)), STG_E_ACCESSDENIED)
      << "a clone keeps the element open";
  clone = nullptr;
  ASSERT_EQ(Root()->OpenStream(u"s", nullptr, ReadWrite, 0, OutPtr(second)), S_OK);

  ComPtr<IStorage> sub = Sub(Root(), u"sub");
  ComPtr<IStorage> again;
  EXPECT_EQ(Root()->OpenStorage(u"sub", nullptr, ReadWrite, nullptr, 0, OutPtr(again)), STG_E_ACCESSDENIED);

  // Destroying an open element reverts what is open on it, the storage and what is open inside.
  ComPtr<IStream> inner;
  ASSERT_EQ(sub->CreateStream(u"i", CreateNew, 0, 0, OutPtr(inner)), S_OK);
  // Unlike renaming, destroying works while the element is open. The stream held by second stays a
  // valid object, but its calls return STG_E_REVERTED from now on.
  ASSERT_EQ(Root()->DestroyElement(u"s"), S_OK);
  ASSERT_EQ(Root()->DestroyElement(u"sub"), S_OK);
  BYTE byte = 1;
  EXPECT_EQ(second->Write(&byte, 1, nullptr), STG_E_REVERTED);
  // inner was opened through sub, not through the root, so this shows that reverting reaches down
  // into a destroyed storage.
  EXPECT_EQ(inner->Write(&byte, 1, nullptr), STG_E_REVERTED);
  ComPtr<IStream> more;
  EXPECT_EQ(sub->CreateStream(u"j", CreateNew, 0, 0, OutPtr(more)), STG_E_REVERTED);
  EXPECT_EQ(Root()->DestroyElement(u"s"), STG_E_FILENOTFOUND);
  EXPECT_EQ(Listing(Root()), "");
}

TEST_P(EveryStorage, TransactedStorageShowsItsChangesToItsParentOnlyWhenItCommits) {
  // The new storage itself appears in the parent at once. Its stream and its class wait for a
  // commit, so the listing below shows an empty storage with a zero class.
  ComPtr<IStorage> sub = Sub(Root(), u"sub", CreateNew | STGM_TRANSACTED);
  ASSERT_EQ(PutStream(sub.Get(), u"kept", Bytes("one")), S_OK);
  ASSERT_EQ(sub->SetClass(kClassB), S_OK);
  sub = nullptr;
  EXPECT_EQ(Listing(Root()), "sub storage {00000000-0000-0000-0000-000000000000}\n")
      << "released without a commit: nothing reached the parent";

  ASSERT_EQ(Root()->OpenStorage(u"sub", nullptr, ReadWrite | STGM_TRANSACTED, nullptr, 0, OutPtr(sub)), S_OK);
  ASSERT_EQ(PutStream(sub.Get(), u"kept", Bytes("one")), S_OK);
  ASSERT_EQ(sub->SetClass(kClassB), S_OK);
  ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
  // Changes made after the commit are visible through sub itself. Revert then returns to the last
  // commit, not to the state at opening: "dropped" disappears and "kept" comes back.
  ASSERT_EQ(PutStream(sub.Get(), u"dropped", Bytes("two")), S_OK);
  ASSERT_EQ(sub->DestroyElement(u"kept"), S_OK);
  EXPECT_EQ(Listing(sub.Get()), "dropped stream 3\n");
  ASSERT_EQ(sub->Revert(), S_OK);
  EXPECT_EQ(Listing(sub.Get()), "kept stream 3\n");
  // Closes the storage first, because the listing has to open it exclusively to show what is
  // inside.
  sub = nullptr;
  EXPECT_EQ(Listing(Root()),
            "sub storage {A1B2C3D4-0001-0002-0102-030405060708}\n"
            "  kept stream 3\n");

  // A direct storage works on its parent's elements themselves.
  ComPtr<IStorage> direct = Sub(Root(), u"direct");
  ASSERT_EQ(PutStream(direct.Get(), u"now", Bytes("seen")), S_OK);
  ASSERT_EQ(direct->Revert(), S_OK);
  EXPECT_EQ(GetStream(direct.Get(), u"now"), Bytes("seen")) << "nothing to revert in direct mode";
}

TEST_P(EveryStorage, RenameKeepsTheFileOrderAndRefusesClashes) {
  ASSERT_EQ(PutStream(Root(), u"long name", Bytes("L")), S_OK);
  ASSERT_EQ(PutStream(Root(), u"mid", Bytes("M")), S_OK);
  // The listing follows the new name: with nine characters "long name" sorted after "mid", and as
  // "a" it comes first.
  EXPECT_EQ(Root()->RenameElement(u"long name", u"a"), S_OK);
  EXPECT_EQ(Listing(Root()), "a stream 1\nmid stream 1\n");
  // "MID" matches the existing "mid" without regard to case, and that is another element. In the
  // next call the only match is the element being renamed, so it goes through.
  EXPECT_EQ(Root()->RenameElement(u"a", u"MID"), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(Root()->RenameElement(u"mid", u"MID"), S_OK) << "a change of case alone is allowed";
  EXPECT_EQ(Root()->RenameElement(u"gone", u"x"), STG_E_FILENOTFOUND);
  EXPECT_EQ(Root()->RenameElement(u"a", u"bad/name"), STG_E_INVALIDNAME);
  EXPECT_EQ(Listing(Root()), "a stream 1\nMID stream 1\n");
  EXPECT_EQ(GetStream(Root(), u"a"), Bytes("L"));
}

TEST_P(EveryStorage, CopyToCarriesTheTreeExceptWhatIsExcluded) {
  BuildSample(Root());
  ComPtr<IStorage> whole;
  ASSERT_EQ(StgCreateDocfile(nullptr, CreateNew, 0, OutPtr(whole)), S_OK);
  ASSERT_EQ(Root()->CopyTo(0, nullptr, nullptr, whole.Get()), S_OK);
  EXPECT_EQ(Listing(whole.Get()), kSampleListing);
  STATSTG stat{};
  ASSERT_EQ(whole->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_TRUE(IsEqualCLSID(stat.clsid, kClassA));

  ComPtr<IStorage> part;
  ASSERT_EQ(StgCreateDocfile(nullptr, CreateNew, 0, OutPtr(part)), S_OK);
  // CopyTo takes the interfaces to leave out, not those to copy. Listing IID_IStorage skips Sub
  // with all it contains and leaves the streams.
  const IID streamsOnly[] = {IID_IStorage};
  OLECHAR contents[] = u"contents";
  // A null pointer ends the list of excluded names. They match without regard to case, so
  // "contents" drops "Contents", and b, ab and Zeta remain.
  OLECHAR* exclude[] = {contents, nullptr};
  ASSERT_EQ(Root()->CopyTo(1, streamsOnly, exclude, part.Get()), S_OK);
  EXPECT_EQ(Listing(part.Get()), "b stream 1\nab stream 5000\nZeta stream 0\n");

  // Into itself or below itself it would never end.
  EXPECT_EQ(Root()->CopyTo(0, nullptr, nullptr, Root()), STG_E_ACCESSDENIED);
  ComPtr<IStorage> sub;
  // Opened from the root, so it lies inside the tree being copied; a copy into it would keep
  // meeting its own output.
  ASSERT_EQ(Root()->OpenStorage(u"Sub", nullptr, ReadWrite, nullptr, 0, OutPtr(sub)), S_OK);
  EXPECT_EQ(Root()->CopyTo(0, nullptr, nullptr, sub.Get()), STG_E_ACCESSDENIED);
}

TEST_P(EveryStorage, MoveElementToCopiesOrMovesOneElement) {
  BuildSample(Root());
  ComPtr<IStorage> other;
  ASSERT_EQ(StgCreateDocfile(nullptr, CreateNew, 0, OutPtr(other)), S_OK);
  // The copy takes the nested storage, the stream and the class along, and only the top element
  // gets the new name.
  ASSERT_EQ(Root()->MoveElementTo(u"Sub", other.Get(), u"Moved", STGMOVE_COPY), S_OK);
  ASSERT_EQ(Root()->MoveElementTo(u"b", other.Get(), u"b2", STGMOVE_MOVE), S_OK);
  EXPECT_EQ(Listing(other.Get()),
            "b2 stream 1\n"
            "Moved storage {A1B2C3D4-0001-0002-0102-030405060708}\n"
            "  Empty storage {00000000-0000-0000-0000-000000000000}\n"
            "  inner stream 4\n");
  // The search text includes the size because "ab stream 5000" also contains "b stream "; the 1
  // after it makes the match specific to the moved stream.
  EXPECT_EQ(Listing(Root()).find("b stream 1"), std::string::npos) << "moved away";
  EXPECT_NE(Listing(Root()).find("Sub storage"), std::string::npos) << "copied, so still here";
  // Names ignore case, so "AB" in the same storage is the element itself. The answer is
  // STG_E_ACCESSDENIED, not the clash error that renaming onto another element gives.
  EXPECT_EQ(Root()->MoveElementTo(u"ab", Root(), u"AB", STGMOVE_MOVE), STG_E_ACCESSDENIED) << "onto itself";
  EXPECT_EQ(Root()->MoveElementTo(u"ab", other.Get(), u"x", 7), STG_E_INVALIDFLAG);
  EXPECT_EQ(Root()->MoveElementTo(u"none", other.Get(), u"x", STGMOVE_COPY), STG_E_FILENOTFOUND);
  ComPtr<IStorage> sub;
  ASSERT_EQ(Root()->OpenStorage(u"Sub", nullptr, ReadWrite, nullptr, 0, OutPtr(sub)), S_OK);
  EXPECT_EQ(Root()->MoveElementTo(u"Sub", sub.Get(), u"x", STGMOVE_COPY), STG_E_ACCESSDENIED) << "into itself";
}

// The generator turns each kind's name into the test name's suffix, such as "memory", instead of a
// bare index.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryStorage, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });
// The memory kind is left out because its reopen is empty, and calling an empty std::function
// throws.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryPersistentStorage, ::testing::Values(kKinds[1], kKinds[2]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadOnlyStorage, RefusesEveryChangeButReadsAndEnumerates) {
  ComPtr<ILockBytes> bytes;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)), S_OK);
  {
    // The inner scope releases the writer before the reader opens the same bytes. No Commit is
    // called, so the reader's listing proves that the release alone stored the tree.
    ComPtr<IStorage> writer;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), CreateNew, 0, OutPtr(writer)), S_OK);
    BuildSample(writer.Get());
  }  // a direct root writes what changed when it is released
  ComPtr<IStorage> reader;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | Exclusive, nullptr, 0, OutPtr(reader)), S_OK);
  EXPECT_EQ(Listing(reader.Get()), kSampleListing);
  ComPtr<IStream> stream;
  EXPECT_EQ(reader->CreateStream(u"new", CreateNew, 0, 0, OutPtr(stream)), STG_E_ACCESSDENIED);
  // Asking for write access fails at opening, since an element cannot be opened with more access
  // than its read-only storage has. The same stream opens with STGM_READ below.
  EXPECT_EQ(reader->OpenStream(u"b", nullptr, ReadWrite, 0, OutPtr(stream)), STG_E_ACCESSDENIED);
  EXPECT_EQ(reader->DestroyElement(u"b"), STG_E_ACCESSDENIED);
  EXPECT_EQ(reader->RenameElement(u"b", u"c"), STG_E_ACCESSDENIED);
  EXPECT_EQ(reader->SetClass(kClassB), STG_E_ACCESSDENIED);
  ASSERT_EQ(reader->OpenStream(u"b", nullptr, STGM_READ | Exclusive, 0, OutPtr(stream)), S_OK);
  BYTE byte = 0;
  // The stream was opened for reading, so writing and resizing are refused by the stream itself.
  EXPECT_EQ(stream->Write(&byte, 1, nullptr), STG_E_ACCESSDENIED);
  EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{}), STG_E_ACCESSDENIED);
  // Committing succeeds on a read-only storage, as there is nothing to write. The final listing
  // confirms that none of the refused calls changed the tree.
  EXPECT_EQ(reader->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(Listing(reader.Get()), kSampleListing);
}
