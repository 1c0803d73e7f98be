/*
 * Combo box that keeps one item record per displayed entry, in the same order, so the current
 * index finds the record whose name and value callers read. Helpers select an entry by name with
 * signals blocked.
 */
#include "UMyComboBox.h"

#include <charconv>

#include <QSignalBlocker>

namespace pagrin {

int TMyComboItem::IntValueOr(int fallback) const {
  int v = 0;
  const char* end = value_.data() + value_.size();
  // Parses the whole stored value as a decimal int. "300" gives 300, while "300x" gives the
  // fallback because ptr must reach the end of the string.
  const auto [ptr, ec] = std::from_chars(value_.data(), end, v);
  return ec == std::errc() && ptr == end ? v : fallback;
}

TMyComboBox::TMyComboBox(QWidget* parent) : QComboBox(parent) { setEditable(false); }

TMyComboItem* TMyComboBox::SelectedItem() const { return GetComboItems(currentIndex()); }

TMyComboItem* TMyComboBox::GetComboItems(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

void TMyComboBox::Add(const std::string& itemName, const std::string& itemValue,
                      const std::string& itemDescription) {
  AddItem(itemDescription, std::make_unique<TMyComboItem>(itemName, itemValue, itemDescription));
}

void TMyComboBox::AddItem(const std::string& item, std::unique_ptr<TMyComboItem> object) {
  // A null record, or one whose description differs from the shown text, is dropped. items_ and
  // the box's entries therefore stay equal in count and order.
  if (object == nullptr || object->Description() != item) return;
  items_.push_back(std::move(object));
  addItem(QString::fromStdString(item));
}

void TMyComboBox::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  removeItem(index);
  // Removing from both lists at the same index keeps the records aligned with the displayed
  // entries.
  items_.erase(items_.begin() + index);
}

void TMyComboBox::DeleteSelected() { Delete(currentIndex()); }

void TMyComboBox::Clear() {
  clear();
  items_.clear();
}

void TMyComboBox::SetItemValue(const std::string& itemName, const std::string& itemValue) {
  for (auto& item : items_) {
    // Only the first record with that name changes. An unknown name changes nothing.
    if (item->ItemName() == itemName) {
      item->value_ = itemValue;
      return;
    }
  }
}

void SelectComboItemByName(TMyComboBox& box, const std::string& text) {
  const QSignalBlocker block(box);
  // Index 0 is chosen first, so it stays selected when no name matches. The blocker stops these
  // index changes from reaching any handler.
  box.setCurrentIndex(0);
  for (int i = 0; i < box.Count(); ++i) {
    if (box.GetComboItems(i)->ItemName() == text) {
      box.setCurrentIndex(i);
      return;
    }
  }
}

void SelectComboItemByInt(TMyComboBox& box, int number) {
  SelectComboItemByName(box, std::to_string(number));
}

}  // namespace pagrin
