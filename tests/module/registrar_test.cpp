// The registry script interpreter: what registration and unregistration write and remove, the
// replacements, and malformed scripts, which must change nothing. The scripts work below a key
// of the current user's own, made and removed by each test.
#include <gtest/gtest.h>

#include "module/registrar.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/registry_view.h"

namespace {

using tessel::module::kRegistrarSyntaxError;
using tessel::module::run_registrar_script;
using tessel::module::RegistrarReplacement;
using tessel::platform::RegistryRoot;
using tessel_test::registry_listing;
namespace platform = tessel::platform;

// Runs small registry scripts and compares what they leave below one test key with an expected
// listing. The fixture wraps a test's body in the parent keys, so most tests write only the part
// they are about, and it deletes the test key before and after each one. Passing true registers
// and false unregisters, often with the same script, to show what the second run takes back. The
// malformed and limit tests hand over whole scripts instead and expect the syntax error code. The
// tests share the one key, so they must not run at the same time against the same registry.
const std::wstring kBase = L"Software\\TesselRegistrarTest";

std::vector<std::string> listing() {
  return registry_listing(RegistryRoot::CurrentUser, kBase);
}

class Registrar : public ::testing::Test {
protected:
  // Clearing beforehand as well covers keys left by a run that was cut short. The deletion's
  // result is ignored, since the key is often absent.
  void SetUp() override { remove_base(); }
  void TearDown() override { remove_base(); }
  static void remove_base() {
    platform::registry_delete_tree(platform::registry_root(RegistryRoot::CurrentUser), kBase);
  }
  // Nests the body under the same path that kBase spells, so the two must be changed together.
  // NoRemove on both parents keeps them when unregistering, which lets a test list what remains.
  static HRESULT run(const std::wstring& body, bool do_register,
                     const std::vector<RegistrarReplacement>& replacements = {}) {
    return run_registrar_script(L"HKCU\n{\n NoRemove Software\n {\n  NoRemove TesselRegistrarTest\n  {\n" +
                                    body + L"\n  }\n }\n}\n",
                                do_register, replacements);
  }
  static void make_base() {
    platform::RegistryKey key;
    ASSERT_EQ(0, platform::registry_create_key(platform::registry_root(RegistryRoot::CurrentUser),
                                               kBase, key));
  }
};

TEST_F(Registrar, RegistersKeysValuesAndTypes) {
  ASSERT_EQ(S_OK, run(LR"(
    'My.Class.1' = s 'My Class'
    {
      CLSID = s '{00000000-0000-0000-0000-000000000001}'
      val Count = d '0x1F'
      val Small = d 7
      val Bytes = b '00ff10'
      val Many = m 'one\0two'
      'Key With Blanks'
    }
    Plain)", true));
  // Count's '0x1F' is 31, stored little-endian as 1f000000. In the raw string, \0 is a backslash
  // and a zero that the interpreter turns into a separator: Many becomes one, zero, two, zero,
  // zero, which is 9 UTF-16 units or 18 bytes. The prefixes 3, 4 and 7 are the registry's binary,
  // DWORD and multi-string types.
  std::vector<std::string> expected = {
      "Software\\TesselRegistrarTest",
      "Software\\TesselRegistrarTest\\My.Class.1",
      "Software\\TesselRegistrarTest\\My.Class.1\\CLSID",
      "Software\\TesselRegistrarTest\\My.Class.1\\CLSID\\[] = s:{00000000-0000-0000-0000-000000000001}",
      "Software\\TesselRegistrarTest\\My.Class.1\\Key With Blanks",
      "Software\\TesselRegistrarTest\\My.Class.1\\[Bytes] = 3:00ff10",
      "Software\\TesselRegistrarTest\\My.Class.1\\[Count] = 4:1f000000",
      "Software\\TesselRegistrarTest\\My.Class.1\\[Many] = 7:6f006e0065000000740077006f0000000000",
      "Software\\TesselRegistrarTest\\My.Class.1\\[Small] = 4:07000000",
      "Software\\TesselRegistrarTest\\My.Class.1\\[] = s:My Class",
      "Software\\TesselRegistrarTest\\Plain",
  };
  EXPECT_EQ(expected, listing());
}

TEST_F(Registrar, UnregistrationKeepsNoRemoveKeysAndForeignSubkeys) {
  const std::wstring script = LR"(
    Ours = s 'x'
    {
      val Named = s 'v'
      Leaf
    }
    Shared
    {
      Mine
    }
    NoRemove Kept
    {
      Inner
    })";
  ASSERT_EQ(S_OK, run(script, true));
  // Someone else's subkey below a key the script also names.
  platform::RegistryKey foreign;
  ASSERT_EQ(0, platform::registry_create_key(platform::registry_root(RegistryRoot::CurrentUser),
                                             kBase + L"\\Shared\\Theirs", foreign));
  // Lets go of the key before unregistering, so that the removal does not run with a handle open
  // below Shared.
  foreign = {};
  ASSERT_EQ(S_OK, run(script, false));
  // Ours goes with its values and Leaf. Shared loses Mine but stays because Theirs is still below
  // it, and Kept loses Inner but stays because of NoRemove.
  std::vector<std::string> expected = {
      "Software\\TesselRegistrarTest",
      "Software\\TesselRegistrarTest\\Kept",
      "Software\\TesselRegistrarTest\\Shared",
      "Software\\TesselRegistrarTest\\Shared\\Theirs",
  };
  EXPECT_EQ(expected, listing());
  // Unregistering again finds nothing to remove and is no failure.
  EXPECT_EQ(S_OK, run(script, false));
}

TEST_F(Registrar, ForceRemoveReplacesWholeAndDeleteRemoves) {
  ASSERT_EQ(S_OK, run(L"Forced { Old { Older } }\nStale { Child }", true));
  // Forced existed with Old and Older below it. Neither may survive, which shows that the key is
  // emptied before it is written again and not merged.
  ASSERT_EQ(S_OK, run(L"ForceRemove Forced = s 'new' { Fresh }\nDelete Stale", true));
  std::vector<std::string> expected = {
      "Software\\TesselRegistrarTest",
      "Software\\TesselRegistrarTest\\Forced",
      "Software\\TesselRegistrarTest\\Forced\\Fresh",
      "Software\\TesselRegistrarTest\\Forced\\[] = s:new",
  };
  EXPECT_EQ(expected, listing());
  // On unregistration a ForceRemove key is removed like an ordinary one, and a Delete whose key is
  // already gone is no failure.
  ASSERT_EQ(S_OK, run(L"ForceRemove Forced = s 'new' { Fresh }\nDelete Stale", false));
  EXPECT_EQ(std::vector<std::string>{"Software\\TesselRegistrarTest"}, listing());
}

// A replacement's text stays inside the name or value it stands in: a quote in a module path
// cannot end the quoted text and smuggle in keys of its own.
TEST_F(Registrar, ReplacementsExpandInsideTokens) {
  // The name is lower case here and upper case in the script, so names match without regard to
  // case.
  std::vector<RegistrarReplacement> replacements = {
      {L"MODULE", L"C:\\it's here\\x.dll' }  Evil { "},
      {L"appid", L"{AB}"},
  };
  // A doubled percent sign stands for one, giving "100% sure". The unquoted Name%APPID% becomes
  // Name{AB}: the braces come from the replacement, so they open no block.
  ASSERT_EQ(S_OK, run(L"K = s '%MODULE%'\n'%APPID%' = s '100%% sure'\nName%APPID%", true,
                      replacements));
  std::vector<std::string> expected = {
      "Software\\TesselRegistrarTest",
      "Software\\TesselRegistrarTest\\K",
      "Software\\TesselRegistrarTest\\K\\[] = s:C:\\it's here\\x.dll' }  Evil { ",
      "Software\\TesselRegistrarTest\\Name{AB}",
      "Software\\TesselRegistrarTest\\{AB}",
      "Software\\TesselRegistrarTest\\{AB}\\[] = s:100% sure",
  };
  EXPECT_EQ(expected, listing());
}

TEST_F(Registrar, QuotedKeywordsAreNames) {
  // Quotes take away a keyword's meaning, and a doubled quote inside them is one quote, so 'it''s'
  // names the key it's.
  ASSERT_EQ(S_OK, run(L"'val' = s 'a'\n'NoRemove'\n'it''s'", true));
  std::vector<std::string> expected = {
      "Software\\TesselRegistrarTest",
      "Software\\TesselRegistrarTest\\NoRemove",
      "Software\\TesselRegistrarTest\\it's",
      "Software\\TesselRegistrarTest\\val",
      "Software\\TesselRegistrarTest\\val\\[] = s:a",
  };
  EXPECT_EQ(expected, listing());
}

struct MalformedCase {
  const wchar_t* script;
  const char* fault;
};

// Each script is complete except for its one fault; the keys before the fault must not appear.
const MalformedCase kMalformed[] = {
    {L"HKCU { Software { Before } }\nHKXX { A }", "unknown root"},
    {L"HKCU { Software { Before } }\nHKCU A", "missing '{' after the root"},
    {L"HKCU { Software { Before }", "missing closing '}'"},
    {L"HKCU { Software { Before } } }", "stray '}'"},
    {L"HKCU { Software { Before 'unterminated } }", "unterminated quote"},
    {L"HKCU { Software { Before = s '%NOPE%' } }", "unknown replacement"},
    {L"HKCU { Software { Before = s '50% } }", "unterminated replacement"},
    {L"HKCU { Software { Before val X } }", "val without value"},
    {L"HKCU { Software { Before val X = s 'y' { Z } } }", "value with subkeys"},
    {L"HKCU { Software { Before = q 'x' } }", "unknown type"},
    {L"HKCU { Software { Before = 's' 'x' } }", "quoted type"},
    {L"HKCU { Software { Before = s } }", "missing value"},
    {L"HKCU { Software { Before = d 'x12' } }", "DWORD not a number"},
    {L"HKCU { Software { Before = d '4294967296' } }", "DWORD out of range"},
    {L"HKCU { Software { Before = d '0x' } }", "empty hex DWORD"},
    {L"HKCU { Software { Before = b '0' } }", "odd binary"},
    {L"HKCU { Software { Before = b 'zz' } }", "binary not hex"},
    {L"HKCU { Software { Before 'a\\b' } }", "backslash in key name"},
    {L"HKCU { Software { Before '' } }", "empty key name"},
    {L"HKCU { Software { Before ForceRemove } }", "keyword without a name"},
    {L"HKCU { Software { Before Delete { } } }", "Delete without a name"},
    {L"HKCU { Software { Before = } }", "'=' without type"},
};

TEST_F(Registrar, MalformedScriptsChangeNothing) {
  for (const auto& c : kMalformed) {
    SCOPED_TRACE(c.fault);
    // A copy to edit, since the table is constant. Each script must contain "Software {", whose 10
    // characters are replaced; a failed find would make replace throw.
    std::wstring script = c.script;
    // Point the scripts at the test's own key.
    script.replace(script.find(L"Software {"), 10,
                   L"NoRemove Software { NoRemove TesselRegistrarTest {");
    // The brace after Before closes the extra level opened above, so the script's balance stays as
    // it was. Before is then a complete key in the test's own tree, and the fault comes after it.
    script.replace(script.find(L"Before"), 6, L"Before } Before2");
    EXPECT_EQ(kRegistrarSyntaxError, run_registrar_script(script, true, {}));
    // Not even the test key exists, so the fault was found before the first write.
    EXPECT_EQ(std::vector<std::string>{}, listing());
  }
  std::wstring error;
  std::vector<tessel::module::RegistrarRoot> roots;
  EXPECT_FALSE(tessel::module::parse_registrar_script(L"HKCU {\n\n X = d 'q' }", {}, roots, error));
  EXPECT_EQ(L"line 3: DWORD value is not a number: q", error);
}

TEST_F(Registrar, LimitsAreEnforced) {
  // One K more than the limit, with the braces balanced so that depth is the only fault.
  std::wstring deep;
  for (int i = 0; i < tessel::module::kMaxKeyDepth + 1; ++i) deep += L"K {";
  for (int i = 0; i < tessel::module::kMaxKeyDepth + 1; ++i) deep += L"}";
  EXPECT_EQ(kRegistrarSyntaxError, run_registrar_script(L"HKCU {" + deep + L"}", true, {}));
  // One character beyond the registry's limit of 255 for a key name.
  EXPECT_EQ(kRegistrarSyntaxError,
            run_registrar_script(L"HKCU { '" + std::wstring(256, L'k') + L"' }", true, {}));
  // Blanks alone would be accepted, as the last check shows, so only the length can be at fault.
  EXPECT_EQ(kRegistrarSyntaxError,
            run_registrar_script(std::wstring(tessel::module::kMaxScriptLength + 1, L' '), true, {}));
  // A zero character ends nothing: it is refused.
  EXPECT_EQ(kRegistrarSyntaxError,
            run_registrar_script(std::wstring(L"HKCU { A\0B }", 12), true, {}));
  // An empty script is no fault.
  EXPECT_EQ(S_OK, run_registrar_script(L"  \n", true, {}));
}

}  // namespace
