// CQvTlsIndex: the first registration of a key wins until it is removed.
#include <tessel/tls_index.h>

#include <gtest/gtest.h>

namespace {

using Key = CQvTlsIndex::TLSINDEX;

// The table is process-wide: each test uses keys of its own and removes them again.
Key key(int value) { return static_cast<Key>(value); }

TEST(TlsIndex, MissingKeyGivesOutOfIndexes) {
  unsigned long slot = 123;
  EXPECT_EQ(CQvTlsIndex::GetTlsIndex(key(1001), &slot), 0);
  EXPECT_EQ(slot, 0xFFFFFFFFul);
  EXPECT_EQ(CQvTlsIndex::GetTlsIndex(key(1001), nullptr), 0);
}

TEST(TlsIndex, FirstRegistrationStaysUntilRemoved) {
  const Key k = key(2002);
  EXPECT_EQ(CQvTlsIndex::SetTlsIndex(k, 5), 1);
  EXPECT_EQ(CQvTlsIndex::SetTlsIndex(k, 9), 1);
  unsigned long slot = 0;
  EXPECT_EQ(CQvTlsIndex::GetTlsIndex(k, &slot), 1);
  EXPECT_EQ(slot, 5u);

  CQvTlsIndex::RemoveTlsIndex(k);
  EXPECT_EQ(CQvTlsIndex::GetTlsIndex(k, &slot), 0);
  EXPECT_EQ(slot, 0xFFFFFFFFul);
  EXPECT_EQ(CQvTlsIndex::SetTlsIndex(k, 9), 1);
  EXPECT_EQ(CQvTlsIndex::GetTlsIndex(k, &slot), 1);
  EXPECT_EQ(slot, 9u);
  CQvTlsIndex::RemoveTlsIndex(k);
}

TEST(TlsIndex, KeysAreIndependentAndAnySignedValue) {
  const int values[] = {-2147483647 - 1, -5, -1, 0, 1, 3003, 2147483647};
  unsigned long n = 0;
  for (int v : values) CQvTlsIndex::SetTlsIndex(key(v), 100 + n++);
  // A slot number may be any 32-bit value, TLS_OUT_OF_INDEXES included.
  CQvTlsIndex::SetTlsIndex(key(3004), 0xFFFFFFFFul);

  CQvTlsIndex::RemoveTlsIndex(key(0));
  CQvTlsIndex::RemoveTlsIndex(key(777));  // never set: nothing changes
  n = 0;
  for (int v : values) {
    SCOPED_TRACE(v);
    unsigned long slot = 0;
    if (v == 0) {
      EXPECT_EQ(CQvTlsIndex::GetTlsIndex(key(v), &slot), 0);
    } else {
      EXPECT_EQ(CQvTlsIndex::GetTlsIndex(key(v), &slot), 1);
      EXPECT_EQ(slot, 100 + n);
    }
    ++n;
  }
  unsigned long slot = 0;
  EXPECT_EQ(CQvTlsIndex::GetTlsIndex(key(3004), &slot), 1);
  EXPECT_EQ(slot, 0xFFFFFFFFul);
  for (int v : values) CQvTlsIndex::RemoveTlsIndex(key(v));
  CQvTlsIndex::RemoveTlsIndex(key(3004));
}

}  // namespace
