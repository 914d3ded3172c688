// Files laid out unlike Tessel's writer lays them out (see foreign_layout.h) read back exactly,
// and a save keeps their other streams.
#include "storage/foreign_layout.h"
#include "storage/storage_support.h"

namespace storage_test {
namespace {

using tessel_test::scratch_dir;

TEST(StorageForeign, BackwardChainsReadAndSurviveASave) {
  // Both storage forms are covered: 9000 bytes lie above the 4096-byte cutoff and use regular
  // sectors, while 300 and 130 go to the mini stream.
  const std::vector<ForeignStream> streams = {
      {"Workbook", pattern(9000, 1)}, {"SummaryInformation", pattern(300, 2)}, {"Ctls", pattern(130, 3)}};
  const auto dir = scratch_dir("foreign");
  const auto file = dir / "backwards.xls";
  tessel_test::write_bytes(file, build_foreign(streams).bytes);
  std::vector<ExpectedStream> expected;
  for (const auto& s : streams) expected.push_back({s.name, s.bytes});
  // The peers judge the generator too.
  expect_peers_read(file, expected, "the backwards layout");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_file(file, root));
    for (const auto& s : streams) {
      std::string back;
      ASSERT_EQ(S_OK, read_stream(root.get(), s.name, back)) << s.name;
      EXPECT_TRUE(back == s.bytes) << s.name;
    }
    // expected keeps the order of streams, so index 0 is Workbook. Shrinking it from 9000 to 786
    // bytes crosses the cutoff, so the save also moves it from regular sectors into the mini
    // stream.
    expected[0].bytes = pattern(786, 4);
    Ref<IStream> s;
    ASSERT_EQ(S_OK, root->OpenStream(ole("Workbook").c_str(), nullptr, kWriteMode, 0, s.out()));
    ULARGE_INTEGER size{};
    // Sets the length to zero first: Write never shortens a stream, so 786 bytes over 9000 would
    // leave 8214 old bytes behind.
    ASSERT_EQ(S_OK, s->SetSize(size));
    ASSERT_EQ(S_OK, s->Write(expected[0].bytes.data(), 786, nullptr));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, open_file(file, root, kReadMode));
  for (const auto& e : expected) {
    std::string back;
    ASSERT_EQ(S_OK, read_stream(root.get(), e.path, back)) << e.path;
    EXPECT_TRUE(back == e.bytes) << e.path;
  }
  root.reset();
  expect_peers_read(file, expected, "the backwards layout after a save");
}

}  // namespace
}  // namespace storage_test
