// The settings helper: reads with defaults, writes that only replace existing
// values unless forced, keys never created.
#include "UConfig.h"

#include <gtest/gtest.h>

#include "scanner/SettingsTestSupport.h"

namespace pagrin {
namespace {

using test::TempSettings;

// kRoot and kKey are passed separately to TRegConfig, while kFull is the joined path the store
// uses, so setup and checks go straight to the store.
constexpr const char* kRoot = "HKEY_CURRENT_USER";
constexpr const char* kKey = "Software\\Founder\\J21U\\TWAIN\\Last Settings\\ADF Front\\1";
const std::string kFull = std::string(kRoot) + "\\" + kKey;

TEST(RegConfig, ReadsTheValueOnlyWhenKeyAndValueAreThere) {
  TempSettings settings;
  TRegConfig reg(kRoot, settings.Store());
  // With no key at all, the read gives back the caller's default.
  EXPECT_EQ(reg.ReadKeyInteger(kKey, "Threshold", 128), 128);  // no key
  EXPECT_FALSE(settings.Store().KeyExists(kFull));                // not created by reading
  settings.Store().WriteInteger(kFull, "Threshold", 90);
  settings.Store().WriteInteger(kFull, "Flag", 5);
  settings.Store().WriteString(kFull, "Name", "front");
  // Each case gives the expected result of reading one item three ways: as an integer with default
  // -3, as a boolean with default false, and as text with default "dflt". The boolean follows the
  // integer read: the stored integers 90 and 5 give true, while the text and missing items give
  // the default false.
  struct Case {
    const char* item;
    int integer;
    bool boolean;
    std::string text;
  } cases[] = {
      {"Threshold", 90, true, "dflt"},  // an integer read as text is the default
      {"threshold", 90, true, "dflt"},  // names ignore case
      {"Flag", 5, true, "dflt"},
      {"Name", -3, false, "front"},  // text read as a number is the default
      {"Missing", -3, false, "dflt"},
  };
  // All three reads go to the same key, and the item name labels any failure.
  for (const auto& c : cases) {
    EXPECT_EQ(reg.ReadKeyInteger(kKey, c.item, -3), c.integer) << c.item;
    EXPECT_EQ(reg.ReadKeyBoolean(kKey, c.item, false), c.boolean) << c.item;
    EXPECT_EQ(reg.ReadKeyString(kKey, c.item, "dflt"), c.text) << c.item;
  }
}

// The table shows that a write lands only when the key exists and either the value exists or
// forceSet is true. With no key, nothing is written even when forced, so a setter never creates a
// key.
TEST(RegConfig, WritesReplaceExistingValuesUnlessForced) {
  struct Case {
    const char* name;
    bool keyExists;
    bool valueExists;
    bool forceSet;
    bool written;
  } cases[] = {
      {"no key, not forced", false, false, false, false},
      {"no key, forced", false, false, true, false},
      {"no value, not forced", true, false, false, false},
      {"no value, forced", true, false, true, true},
      {"existing value, not forced", true, true, false, true},
      {"existing value, forced", true, true, true, true},
  };
  for (const auto& c : cases) {
    TempSettings settings;
    RegistryStore& store = settings.Store();
    // CreateKey makes the key with no values, which is what the "no value" rows need.
    if (c.keyExists) store.CreateKey(kFull);
    if (c.valueExists) {
      // The three values are preset with the types their setters use, so the existing-value rows
      // replace them.
      store.WriteInteger(kFull, "Threshold", 1);
      store.WriteString(kFull, "Mode", "a");
      store.WriteInteger(kFull, "Fixed", 0);
    }
    TRegConfig reg(kRoot, store);
    EXPECT_EQ(reg.SetKeyInteger(kKey, "Threshold", 200, c.forceSet), c.written) << c.name;
    EXPECT_EQ(reg.SetKeyString(kKey, "Mode", "b", c.forceSet), c.written) << c.name;
    EXPECT_EQ(reg.SetKeyBoolean(kKey, "Fixed", true, c.forceSet), c.written) << c.name;
    // The key's existence is the same after the three writes as before, because the setters never
    // create keys.
    EXPECT_EQ(store.KeyExists(kFull), c.keyExists) << c.name;
    EXPECT_EQ(store.ValueExists(kFull, "Threshold"), c.written || c.valueExists) << c.name;
    if (c.written) {
      EXPECT_EQ(store.ReadInteger(kFull, "Threshold"), 200) << c.name;
      EXPECT_EQ(store.ReadString(kFull, "Mode"), "b") << c.name;
      // The boolean setter stores true as the integer 1, which ReadInteger then returns.
      EXPECT_EQ(store.ReadInteger(kFull, "Fixed"), 1) << c.name;
    }
  }
}

// DeleteKey removes the value named by the item under the key, not a subkey of that name.
TEST(RegConfig, DeleteKeyDeletesTheValueNamedItem) {
  TempSettings settings;
  RegistryStore& store = settings.Store();
  TRegConfig reg(kRoot, store);
  EXPECT_FALSE(reg.DeleteKey(kKey, "Filter"));  // no key
  store.WriteInteger(kFull, "Filter", 3);
  // A subkey is given the same name, to show that it survives the delete.
  store.WriteInteger(kFull + "\\Filter", "Inner", 1);  // a subkey of that name
  EXPECT_TRUE(reg.DeleteKey(kKey, "Filter"));
  EXPECT_FALSE(store.ValueExists(kFull, "Filter"));
  EXPECT_EQ(store.ReadInteger(kFull + "\\Filter", "Inner"), 1);
  // A second delete returns false because the value is already gone.
  EXPECT_FALSE(reg.DeleteKey(kKey, "Filter"));  // nothing left to delete
}

// GetRegValues replaces the list with the key's value names only when the named item exists there;
// otherwise it leaves the list empty.
TEST(RegConfig, ListsValueNamesWhenTheItemExists) {
  TempSettings settings;
  RegistryStore& store = settings.Store();
  TRegConfig reg(kRoot, store);
  // The preset "stale" entry shows that the list is cleared, not appended to.
  std::vector<std::string> names{"stale"};
  reg.GetRegValues(kKey, "Filter", names);
  EXPECT_TRUE(names.empty());
  store.WriteInteger(kFull, "Descreen", 0);
  store.WriteInteger(kFull, "Filter", 1);
  names = {"stale"};
  reg.GetRegValues(kKey, "Scan Mode", names);
  EXPECT_TRUE(names.empty());
  reg.GetRegValues(kKey, "Filter", names);
  // Both values of the key are listed, including the item itself.
  EXPECT_EQ(names, (std::vector<std::string>{"Descreen", "Filter"}));
}

}  // namespace
}  // namespace pagrin
