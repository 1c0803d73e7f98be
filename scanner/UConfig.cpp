/*
 * Reads and writes configuration values in a RegistryStore below a fixed root key, resolving each
 * request's subkey through OpenKey first. A subkey that is absent, or a store that throws, makes
 * reads return the caller's default and makes writes and deletes return false, so no exception
 * leaves these methods. Booleans travel as the integers 1 and 0. Integer and string writes share
 * SetValue, which by default only replaces values that already exist.
 */
#include "UConfig.h"

#include <exception>

namespace pagrin {

TRegConfig::TRegConfig(std::string rootKey, RegistryStore& store)
    : root_(std::move(rootKey)), store_(store) {}

std::string TRegConfig::OpenKey(const std::string& regkey) const {
  // An empty regkey names the root itself; with root "A" and regkey "B" the path is "A\\B".
  const std::string key = regkey.empty() ? root_ : root_ + "\\" + regkey;
  try {
    // An empty result stands for both a missing key and a store failure; every caller treats it as
    // no key.
    return store_.KeyExists(key) ? key : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

int TRegConfig::ReadKeyInteger(const std::string& regkey, const std::string& item,
                               int defaultValue) const {
  const std::string key = OpenKey(regkey);
  if (key.empty()) return defaultValue;
  try {
    return store_.ReadInteger(key, item, defaultValue);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

bool TRegConfig::ReadKeyBoolean(const std::string& regkey, const std::string& item,
                                bool defaultValue) const {
  // Any nonzero stored integer reads as true, so a stored 2 gives true.
  return ReadKeyInteger(regkey, item, defaultValue ? 1 : 0) != 0;
}

std::string TRegConfig::ReadKeyString(const std::string& regkey, const std::string& item,
                                      const std::string& defaultValue) const {
  const std::string key = OpenKey(regkey);
  if (key.empty()) return defaultValue;
  try {
    return store_.ReadString(key, item, defaultValue);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

template <typename Write>
bool TRegConfig::SetValue(const std::string& regkey, const std::string& item, bool forceSet,
                          Write write) {
  const std::string key = OpenKey(regkey);
  if (key.empty()) return false;
  try {
    // Unless forced, a value missing from the key is not created and the call returns false; the
    // key itself is never created here.
    if (!forceSet && !store_.ValueExists(key, item)) return false;
    write(key);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TRegConfig::SetKeyInteger(const std::string& regkey, const std::string& item, int value,
                               bool forceSet) {
  return SetValue(regkey, item, forceSet,
                  [&](const std::string& key) { store_.WriteInteger(key, item, value); });
}

bool TRegConfig::SetKeyBoolean(const std::string& regkey, const std::string& item, bool value,
                               bool forceSet) {
  return SetKeyInteger(regkey, item, value ? 1 : 0, forceSet);
}

bool TRegConfig::SetKeyString(const std::string& regkey, const std::string& item,
                              const std::string& value, bool forceSet) {
  return SetValue(regkey, item, forceSet,
                  [&](const std::string& key) { store_.WriteString(key, item, value); });
}

bool TRegConfig::DeleteKey(const std::string& regkey, const std::string& item) {
  const std::string key = OpenKey(regkey);
  if (key.empty()) return false;
  try {
    return store_.DeleteValue(key, item);
  } catch (const std::exception&) {
    return false;
  }
}

void TRegConfig::GetRegValues(const std::string& regkey, const std::string& item,
                              std::vector<std::string>& names) const {
  names.clear();
  const std::string key = OpenKey(regkey);
  if (key.empty()) return;
  try {
    // item only gates the lookup: when it exists, names receives every value name of the key, not
    // just item.
    if (store_.ValueExists(key, item)) names = store_.ValueNames(key);
  } catch (const std::exception&) {
    names.clear();
  }
}

}  // namespace pagrin
