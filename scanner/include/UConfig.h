// Single values of the settings store under one root key, with defaults for
// what is missing and writes that, unless forced, only replace values that
// already exist. Every operation looks the key up without creating it; a key
// that is not there reads as the defaults and takes no writes.
#pragma once

#include <string>
#include <vector>

#include "Registry.h"

namespace pagrin {

class TRegConfig {
 public:
  // `rootKey` such as "HKEY_CURRENT_USER"; keys passed to the operations are
  // below it.
  explicit TRegConfig(std::string rootKey, RegistryStore& store = RegistryStore::CurrentUser());

  int ReadKeyInteger(const std::string& regkey, const std::string& item, int defaultValue) const;
  bool ReadKeyBoolean(const std::string& regkey, const std::string& item, bool defaultValue) const;
  std::string ReadKeyString(const std::string& regkey, const std::string& item,
                            const std::string& defaultValue) const;

  // Writes and returns true when the key exists and either `forceSet` is set
  // or the value already exists; otherwise writes nothing and returns false.
  bool SetKeyInteger(const std::string& regkey, const std::string& item, int value, bool forceSet);
  bool SetKeyBoolean(const std::string& regkey, const std::string& item, bool value, bool forceSet);
  bool SetKeyString(const std::string& regkey, const std::string& item, const std::string& value,
                    bool forceSet);

  // Deletes the value named `item`; false when the key or the value is missing.
  bool DeleteKey(const std::string& regkey, const std::string& item);
  // Empties `names`; when the value `item` exists, fills it with the names of
  // all values of the key.
  void GetRegValues(const std::string& regkey, const std::string& item,
                    std::vector<std::string>& names) const;

 private:
  // The full key, or empty when it does not exist.
  std::string OpenKey(const std::string& regkey) const;
  template <typename Write>
  bool SetValue(const std::string& regkey, const std::string& item, bool forceSet, Write write);

  std::string root_;
  RegistryStore& store_;
};

}  // namespace pagrin
