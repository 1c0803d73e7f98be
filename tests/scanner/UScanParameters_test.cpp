// Scan parameters against the settings store: the three sets of defaults,
// loading and saving per scanner, the modified rules, the supported list.
#include "UScanParameters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "scanner/SettingsTestSupport.h"

namespace pagrin {
namespace {

using test::TempSettings;

// The parent settings key: each scanner gets its own subkey under it, and it holds the
// "LastScanner" string value.
const std::string kParent = kScannerParametersKey;

// The twelve parameter values, in the order that Of fills them and ExpectValues compares them;
// duplex is the IsDbScan value.
struct Values {
  TColorType colorType;
  int32_t dpi, minB, maxB, stepB, b, minC, maxC, stepC, c;
  bool duplex, showUI;
};

// Copies a parameter set through its getters so a whole case can be compared in one call; the
// braces fill Values by position, so this order must match the fields.
Values Of(const TScanParameters& p) {
  return {p.ColorType(),      p.DPI(),         p.MinBrightness(), p.MaxBrightness(),
          p.BrightnessStep(), p.Brightness(),  p.MinContrast(),   p.MaxContrast(),
          p.ContrastStep(),   p.Contrast(),    p.IsDbScan(),      p.ShowUI()};
}

// Compares field by field instead of with one equality check, so a failure names the exact field
// that differs and carries the case name in what.
void ExpectValues(const Values& got, const Values& want, const std::string& what) {
  EXPECT_EQ(got.colorType, want.colorType) << what;
  EXPECT_EQ(got.dpi, want.dpi) << what;
  EXPECT_EQ(got.minB, want.minB) << what;
  EXPECT_EQ(got.maxB, want.maxB) << what;
  EXPECT_EQ(got.stepB, want.stepB) << what;
  EXPECT_EQ(got.b, want.b) << what;
  EXPECT_EQ(got.minC, want.minC) << what;
  EXPECT_EQ(got.maxC, want.maxC) << what;
  EXPECT_EQ(got.stepC, want.stepC) << what;
  EXPECT_EQ(got.c, want.c) << what;
  EXPECT_EQ(got.duplex, want.duplex) << what;
  EXPECT_EQ(got.showUI, want.showUI) << what;
}

// Values when nothing is stored at all: brightness and contrast both range from 1 to 255, with 128
// as the current value.
constexpr Values kCreateDefaults{TColorType::ctMon, 200, 1, 255, 1, 128, 1, 255, 1, 128, false,
                                 false};
// Values when a last scanner is named but it has no key: brightness starts at 0, both ranges end
// at 100, and both current values are 1.
constexpr Values kNoKeyDefaults{TColorType::ctMon, 200, 0, 100, 1, 1, 1, 100, 1, 1, false, false};
// Values when the scanner's key exists but a value is absent or unreadable. They differ from
// kNoKeyDefaults only in a minimum brightness of 1. Each readable value replaces only its own
// field: the "key with only DPI" case gets DPI 300 and takes the rest from here.
constexpr Values kMissingValueDefaults{TColorType::ctMon, 200, 1, 100, 1, 1, 1, 100, 1, 1, false,
                                       false};

// The constructor loads by itself, so each case only writes to the store and then constructs. In
// every case here, a string LastScanner leaves Modified true after construction. With nothing
// stored, or an integer LastScanner, it stays false and the scanner name is empty.
TEST(ScanParameters, LoadsByWhatTheStoreHolds) {
  // A scanner's own key is the parent key, a backslash and the scanner name.
  const std::string gi = kParent + "\\Founder GI3000";
  struct Case {
    const char* name;
    std::function<void(RegistryStore&)> setup;
    Values values;
    std::string scanner;
    bool exists;
    bool modified;
  } cases[] = {
      {"nothing stored", [](RegistryStore&) {}, kCreateDefaults, "", false, false},
      {"last scanner without a key",
       [](RegistryStore& s) { s.WriteString(kParent, "LastScanner", "Founder GI3000"); },
       kNoKeyDefaults, "Founder GI3000", false, true},
      {"key with only DPI",
       [&](RegistryStore& s) {
         s.WriteString(kParent, "LastScanner", "Founder GI3000");
         s.WriteInteger(gi, "DPI", 300);
       },
       {TColorType::ctMon, 300, 1, 100, 1, 1, 1, 100, 1, 1, false, false}, "Founder GI3000", true,
       true},
      {"duplex and interface above 0 are on",
       [&](RegistryStore& s) {
         s.WriteString(kParent, "LastScanner", "Founder GI3000");
         // Only values above 0 count as on, so 5 turns duplex on and -1 leaves the interface off;
         // ColorType 2 loads as ctCOLOR.
         s.WriteInteger(gi, "IsDbScan", 5);
         s.WriteInteger(gi, "ShowUI", -1);
         s.WriteInteger(gi, "ColorType", 2);
       },
       {TColorType::ctCOLOR, 200, 1, 100, 1, 1, 1, 100, 1, 1, true, false}, "Founder GI3000",
       true, true},
      {"values of the wrong type read as missing",
       [&](RegistryStore& s) {
         s.WriteString(kParent, "LastScanner", "Founder GI3000");
         // String values where integers belong are ignored, so DPI stays 200 and duplex stays off,
         // while the integer MaxContrast of 90 still loads.
         s.WriteString(gi, "DPI", "300");
         s.WriteString(gi, "IsDbScan", "1");
         s.WriteInteger(gi, "MaxContrast", 90);
       },
       {TColorType::ctMon, 200, 1, 100, 1, 1, 1, 90, 1, 1, false, false}, "Founder GI3000", true,
       true},
      {"a colour type outside the three is bilevel",
       [&](RegistryStore& s) {
         s.WriteString(kParent, "LastScanner", "Founder GI3000");
         // ColorType 7 matches none of the three types and falls back to ctMon, so the result
         // equals kMissingValueDefaults.
         s.WriteInteger(gi, "ColorType", 7);
       },
       kMissingValueDefaults, "Founder GI3000", true, true},
      {"last scanner stored as an integer",
       [](RegistryStore& s) { s.WriteInteger(kParent, "LastScanner", 3); }, kCreateDefaults, "",
       false, false},
  };
  // Each case gets a fresh TempSettings, so no value written by one case can reach the next.
  for (const auto& c : cases) {
    TempSettings settings;
    c.setup(settings.Store());
    // Construction reads LastScanner and then that scanner's key.
    TScanParameters p(settings.Store());
    ExpectValues(Of(p), c.values, c.name);
    EXPECT_EQ(p.ScannerName(), c.scanner) << c.name;
    EXPECT_EQ(p.ParameterValueExists(), c.exists) << c.name;
    EXPECT_EQ(p.Modified(), c.modified) << c.name;
    // The parent key exists afterwards, also on a first start.
    EXPECT_TRUE(settings.Store().KeyExists(kParent)) << c.name;
  }
}

// Sets all twelve values for a scanner that has no key, saves, and then checks the stored names,
// the LastScanner string and a reload in a new instance.
TEST(ScanParameters, SavesTheTwelveValuesAndTheLastScanner) {
  TempSettings settings;
  {
    TScanParameters p(settings.Store());
    // Naming a scanner that has no key switches to kNoKeyDefaults and marks the set modified
    // before any setter runs.
    p.SetScannerName("Founder GI5000");
    ExpectValues(Of(p), kNoKeyDefaults, "chosen scanner without a key");
    EXPECT_TRUE(p.Modified());
    p.SetColorType(TColorType::ctGRAY);
    p.SetDPI(300);
    // Negative minimums and values check that nothing is clamped on the way to the store or back.
    p.SetMinBrightness(-1000);
    p.SetMaxBrightness(1000);
    p.SetBrightnessStep(10);
    p.SetBrightness(-250);
    p.SetMinContrast(-1000);
    p.SetMaxContrast(1000);
    p.SetContrastStep(1);
    p.SetContrast(-7);
    p.SetIsDbScan(true);
    p.SetShowUI(true);
    // A successful save clears Modified and creates the scanner's key, so ParameterValueExists
    // turns true.
    p.SaveParameters();
    EXPECT_FALSE(p.Modified());
    EXPECT_TRUE(p.ParameterValueExists());
  }
  const std::string key = kParent + "\\Founder GI5000";
  // The check compares an ordered vector, so it fixes both which twelve names are stored and the
  // order in which ValueNames reports them.
  EXPECT_EQ(settings.Store().ValueNames(key),
            (std::vector<std::string>{"ColorType", "DPI", "MinBrightness", "MaxBrightness",
                                      "BrightnessStep", "Brightness", "MinContrast",
                                      "MaxContrast", "ContrastStep", "Contrast", "IsDbScan",
                                      "ShowUI"}));
  // A true flag is stored as the integer 1.
  EXPECT_EQ(settings.Store().ReadInteger(key, "IsDbScan"), 1);
  EXPECT_EQ(settings.Store().ReadString(kParent, "LastScanner"), "Founder GI5000");
  // A new start loads the last scanner with its negative range.
  TScanParameters again(settings.Store());
  // The new instance finds the scanner through LastScanner and gets every value back, the negative
  // ones included.
  ExpectValues(Of(again),
               {TColorType::ctGRAY, 300, -1000, 1000, 10, -250, -1000, 1000, 1, -7, true, true},
               "reloaded");
}

// Each case starts from a fresh load, checks that it begins unmodified, applies one setter, and
// expects Modified only when that setter actually changed a value.
TEST(ScanParameters, ModifiedByEveryChangeAndOnlyByAChange) {
  TempSettings settings;
  // Only DPI is stored, so the other values come from kMissingValueDefaults; the "same colour
  // type" case holds only because ctMon is that default.
  settings.Store().WriteInteger(kParent + "\\Founder GI3000", "DPI", 250);
  struct Case {
    const char* name;
    std::function<void(TScanParameters&)> change;
    bool modified;
  } cases[] = {
      {"same brightness", [](TScanParameters& p) { p.SetBrightness(p.Brightness()); }, false},
      {"same colour type", [](TScanParameters& p) { p.SetColorType(TColorType::ctMon); }, false},
      {"same scanner", [](TScanParameters& p) { p.SetScannerName("Founder GI3000"); }, false},
      {"same contrast", [](TScanParameters& p) { p.SetContrast(p.Contrast()); }, false},
      {"other DPI", [](TScanParameters& p) { p.SetDPI(300); }, true},
      {"other contrast", [](TScanParameters& p) { p.SetContrast(40); }, true},
      {"duplex on", [](TScanParameters& p) { p.SetIsDbScan(true); }, true},
      {"other contrast step", [](TScanParameters& p) { p.SetContrastStep(5); }, true},
      {"interface on", [](TScanParameters& p) { p.SetShowUI(true); }, true},
  };
  for (const auto& c : cases) {
    TScanParameters p(settings.Store());
    // Naming the scanner and then calling LoadParameters leaves Modified false; the ASSERT stops a
    // case whose starting point is already wrong.
    p.SetScannerName("Founder GI3000");
    p.LoadParameters();
    ASSERT_FALSE(p.Modified()) << c.name;
    c.change(p);
    EXPECT_EQ(p.Modified(), c.modified) << c.name;
  }
  // A change of only contrast and duplex reaches the store.
  {
    TScanParameters p(settings.Store());
    p.SetScannerName("Founder GI3000");
    p.LoadParameters();
    p.SetContrast(40);
    p.SetIsDbScan(true);
    // This save also writes LastScanner, which is what the fresh instance below relies on.
    p.SaveParameters();
  }
  // The constructor loads the scanner named in LastScanner. Setting the same name again keeps the
  // loaded values, so the saved contrast of 40 and duplex show up without a LoadParameters call.
  TScanParameters p(settings.Store());
  p.SetScannerName("Founder GI3000");
  EXPECT_EQ(p.Contrast(), 40);
  EXPECT_TRUE(p.IsDbScan());
}

// Three saves that must not write: a repeat without a change, a save with no scanner named, and a
// save to a store that cannot be written.
TEST(ScanParameters, SavesOnlyWhatCanAndMustBeSaved) {
  {
    // Twice without a change: one write. The file is removed before each
    // save, so it is there afterwards only when the save wrote.
    TempSettings settings;
    TScanParameters p(settings.Store());
    p.SetScannerName("Founder GI3000");
    // With the backing file removed first, its presence after the save shows whether the save
    // wrote anything.
    std::filesystem::remove(settings.Store().File());
    p.SaveParameters();
    EXPECT_TRUE(std::filesystem::exists(settings.Store().File()));
    std::filesystem::remove(settings.Store().File());
    // The first save cleared Modified, so this one writes nothing and the file stays absent.
    p.SaveParameters();
    EXPECT_FALSE(std::filesystem::exists(settings.Store().File()));
  }
  {
    // No scanner named: nothing lands in the parent key.
    TempSettings settings;
    TScanParameters p(settings.Store());
    p.SetDPI(300);
    ASSERT_TRUE(p.Modified());
    // With no scanner name, nothing is written under the parent key and Modified stays set, so the
    // pending change is kept.
    p.SaveParameters();
    EXPECT_TRUE(settings.Store().ValueNames(kParent).empty());
    EXPECT_TRUE(p.Modified());
  }
  {
    // A store that cannot be written (its folder is a file): nothing raises
    // and the values stay modified.
    TempSettings settings;
    std::filesystem::create_directories(settings.Dir());
    std::ofstream(settings.Dir() / "blocked") << "x";
    // The store's path runs through "blocked", a plain file, so its folder can never be created
    // and every write fails.
    RegistryStore blocked(settings.Dir() / "blocked" / "settings.reg");
    TScanParameters p(blocked);
    p.SetScannerName("Founder GI3000");
    // The failed save raises nothing, keeps Modified set and does not report the key as existing.
    p.SaveParameters();
    EXPECT_TRUE(p.Modified());
    EXPECT_FALSE(p.ParameterValueExists());
  }
}

// A name with backslashes and dots becomes a single subkey. ScannerKey escapes each backslash as
// %5C, so the name cannot reach any key outside the parent key.
TEST(ScanParameters, ProductNameIsOneEscapedKeyComponent) {
  TempSettings settings;
  const std::string hostile = "..\\..\\ScanCtrl\\x";
  {
    TScanParameters p(settings.Store());
    p.SetScannerName(hostile);
    p.SetDPI(300);
    p.SaveParameters();
  }
  EXPECT_EQ(TScanParameters::ScannerKey(hostile), kParent + "\\..%5C..%5CScanCtrl%5Cx");
  // Neither the key that the unescaped path points to nor an unescaped path below the parent key
  // is created.
  EXPECT_FALSE(settings.Store().KeyExists("HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScanCtrl"));
  EXPECT_FALSE(settings.Store().KeyExists(kParent + "\\..\\..\\ScanCtrl"));
  // DPI lands under the escaped key. LastScanner keeps the raw name, so the reload maps it back to
  // the same key and gets 300 again.
  EXPECT_EQ(settings.Store().ReadInteger(TScanParameters::ScannerKey(hostile), "DPI"), 300);
  TScanParameters again(settings.Store());
  EXPECT_EQ(again.ScannerName(), hostile);
  EXPECT_EQ(again.DPI(), 300);
}

// Supported names match exactly, with case and trailing spaces counting, and adding a name twice
// leaves one entry.
TEST(ScanParameters, SupportedNamesAreExactAndNeverTwice) {
  TempSettings settings;
  TScanParameters p(settings.Store());
  EXPECT_FALSE(p.IsScanerSupported("Founder GI3000"));
  p.AddSupportScaner("Founder GI3000");
  p.AddSupportScaner("G7120");
  p.AddSupportScaner("Founder GI3000");
  // The repeated name appears once, after the name added in between.
  EXPECT_EQ(p.SupportedScaners(), (std::vector<std::string>{"G7120", "Founder GI3000"}));
  EXPECT_TRUE(p.IsScanerSupported("Founder GI3000"));
  EXPECT_FALSE(p.IsScanerSupported("founder gi3000"));
  EXPECT_FALSE(p.IsScanerSupported("Founder GI3000 "));
  // An empty name is never supported.
  EXPECT_FALSE(p.IsScanerSupported(""));
}

}  // namespace
}  // namespace pagrin
