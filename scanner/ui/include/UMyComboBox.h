// A drop-down list whose entries carry a name, a value and the description
// it shows. The box owns the items of its entries. Entries are chosen from the
// list only (no typed text); the operator's picks emit `activated`, selections
// made in code emit no change handler.
#pragma once

#include <QComboBox>
#include <memory>
#include <string>
#include <vector>

namespace pagrin {

class TMyComboItem {
 public:
  TMyComboItem(std::string itemName, std::string value, std::string description)
      : itemName_(std::move(itemName)),
        value_(std::move(value)),
        description_(std::move(description)) {}
  const std::string& ItemName() const { return itemName_; }
  const std::string& Value() const { return value_; }
  const std::string& Description() const { return description_; }
  // The value as a whole decimal number; `fallback` when it is none.
  int IntValueOr(int fallback) const;

 private:
  friend class TMyComboBox;
  std::string itemName_;
  std::string value_;
  std::string description_;
};

// The item's value as a whole number; `fallback` without an item or number.
inline int NumberOr(const TMyComboItem* item, int fallback) {
  return item == nullptr ? fallback : item->IntValueOr(fallback);
}

class TMyComboBox : public QComboBox {
 public:
  explicit TMyComboBox(QWidget* parent = nullptr);

  int Count() const { return static_cast<int>(items_.size()); }
  // The item of the selected entry; null when none is selected.
  TMyComboItem* SelectedItem() const;

  void Add(const std::string& itemName, const std::string& itemValue,
           const std::string& itemDescription);
  // Adds an entry only for an item whose description equals `item`.
  void AddItem(const std::string& item, std::unique_ptr<TMyComboItem> object);
  // Deletes the entry (and its item) when 0 <= index < Count.
  void Delete(int index);
  void DeleteSelected();
  void Clear();
  // The first entry named `itemName` gets the value.
  void SetItemValue(const std::string& itemName, const std::string& itemValue);
  // The item of entry `index`; null outside 0..Count-1.
  TMyComboItem* GetComboItems(int index) const;

 private:
  std::vector<std::unique_ptr<TMyComboItem>> items_;
};

// Selects entry 0, then the first entry named `text`; runs no change handler.
void SelectComboItemByName(TMyComboBox& box, const std::string& text);
// SelectComboItemByName with the number as decimal text.
void SelectComboItemByInt(TMyComboBox& box, int number);

}  // namespace pagrin
