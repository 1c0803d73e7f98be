// TMyList: the growable list in which the page analysis keeps its components,
// chains and chain entries, with the one quicksort that every analysis sort uses.
//
// The quicksort is a Hoare partition with the middle item as pivot. Items that
// compare equal end up in the order these exact steps give, and the analysis
// results depend on that order in tie cases (chains of equal length, components
// with equal bounds), so no other sort may stand in for it.
#pragma once

#include <concepts>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pagrin {

// Sorts items[L .. R] in place. Compare(a, b) returns a negative, zero or
// positive int. Partitions are sorted independently of each other, so sorting
// the smaller one first (to bound the stack by log n) gives the same order as
// sorting the left one first. The index guards never trigger for a consistent
// comparison; they keep an inconsistent one inside the array.
template <class T, class Compare>
void TListSortRange(std::vector<T>& items, int L, int R, Compare compare) {
  while (L < R) {
    int i = L;
    int j = R;
    const T pivot = items[static_cast<std::size_t>((L + R) >> 1)];
    do {
      while (i < R && compare(items[static_cast<std::size_t>(i)], pivot) < 0) ++i;
      while (j > L && compare(items[static_cast<std::size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Left part L .. j, right part i .. R.
    if (j - L < R - i) {
      if (L < j) TListSortRange(items, L, j, compare);
      L = i;
    } else {
      if (i < R) TListSortRange(items, i, R, compare);
      R = j;
    }
  }
}

template <class T, class Compare>
void TListSort(std::vector<T>& items, Compare compare) {
  if (!items.empty()) TListSortRange(items, 0, static_cast<int>(items.size()) - 1, compare);
}

// What Notify is told about an item.
enum class ListNotification { lnAdded, lnDeleted };

// Items by value, indexes 0 .. Count - 1. Get, Put and Delete check the index
// and throw std::out_of_range "List index out of bounds (<index>)".
//
// Capacity is the list's own: Add grows it through Grow (by 4, by 16 above 8,
// by half above 64), SetCapacity sets it, Clear returns it to 0; the storage
// always holds at least that many items. Items() gives the items in place, to
// change, reorder or remove, not to append.
template <class T>
class TMyList {
 public:
  TMyList() = default;
  TMyList(const TMyList&) = default;
  TMyList(TMyList&&) noexcept = default;
  TMyList& operator=(const TMyList&) = default;
  TMyList& operator=(TMyList&&) noexcept = default;
  virtual ~TMyList() = default;

  int Count() const { return static_cast<int>(FList.size()); }
  int Capacity() const { return FCapacity; }
  int Add(T item) {
    if (Count() >= FCapacity) Grow();
    FList.push_back(std::move(item));
    return Count() - 1;
  }
  // Reallocates the storage to `value` items, keeping the items. A value below
  // Count would lose items and is refused: "List capacity out of bounds (<value>)".
  void SetCapacity(int value) {
    if (value == FCapacity) return;
    if (value < Count()) Error("List capacity out of bounds (%d)", value);
    if (value > FCapacity) {
      FList.reserve(static_cast<std::size_t>(value));
    } else {
      std::vector<T> list;
      list.reserve(static_cast<std::size_t>(value));
      std::move(FList.begin(), FList.end(), std::back_inserter(list));
      FList.swap(list);
    }
    FCapacity = value;
  }
  // A larger count appends default items (nil pointers), growing the capacity
  // to the count when needed; a smaller one deletes the items from the last
  // down to index `value`. A negative count is refused: "List count out of
  // bounds (<value>)".
  void SetCount(int value) {
    if (value < 0) Error("List count out of bounds (%d)", value);
    if (value > FCapacity) SetCapacity(value);
    if (value > Count()) {
      FList.resize(static_cast<std::size_t>(value));
    } else {
      for (int i = Count() - 1; i >= value; --i) Delete(i);
    }
  }
  const T& Get(int index) const {
    Check(index);
    return FList[static_cast<std::size_t>(index)];
  }
  T& Get(int index) {
    Check(index);
    return FList[static_cast<std::size_t>(index)];
  }
  // Stores item at index; when it differs from the item there, Notify hears
  // of the old item's removal and the new one's arrival.
  void Put(int index, T item) {
    Check(index);
    T& slot = FList[static_cast<std::size_t>(index)];
    bool differs = true;
    if constexpr (std::equality_comparable<T>) differs = !(slot == item);
    if (differs) {
      T old = std::move(slot);
      slot = std::move(item);
      Notify(old, ListNotification::lnDeleted);
      Notify(slot, ListNotification::lnAdded);
    }
  }
  void Delete(int index) {
    Check(index);
    FList.erase(FList.begin() + index);
  }
  // Empties the list and releases its storage (capacity 0).
  void Clear() {
    SetCount(0);
    SetCapacity(0);
  }
  // Appends aList's items behind the last item.
  void AddList(const TMyList& aList) {
    SetCapacity(FCapacity + aList.Count());
    FList.insert(FList.end(), aList.FList.begin(), aList.FList.end());
  }
  // Puts aList's items at index .. index + aList.Count - 1, moving the items from
  // index on up; index may be Count (append).
  void InsertList(int index, const TMyList& aList) {
    if (index < 0 || index > Count()) Error(index);
    SetCapacity(FCapacity + aList.Count());
    FList.insert(FList.begin() + index, aList.FList.begin(), aList.FList.end());
  }
  template <class Compare>
  void Sort(Compare compare) {
    TListSort(FList, compare);
  }
  // Capacity for at least n items.
  void Reserve(int n) {
    if (n > FCapacity) SetCapacity(n);
  }

  const std::vector<T>& Items() const { return FList; }
  std::vector<T>& Items() { return FList; }

  [[noreturn]] static void Error(int index) { Error("List index out of bounds (%d)", index); }
  // The list error: msg with its "%d" replaced by data.
  [[noreturn]] static void Error(const std::string& msg, int data) {
    std::string text = msg;
    if (const std::size_t at = text.find("%d"); at != std::string::npos) {
      text.replace(at, 2, std::to_string(data));
    }
    throw std::out_of_range(text);
  }

 protected:
  // Raises the capacity for Add: by half above 64, by 16 above 8, else by 4.
  virtual void Grow() {
    const int delta = FCapacity > 64 ? FCapacity / 2 : (FCapacity > 8 ? 16 : 4);
    SetCapacity(FCapacity + delta);
  }
  // Told by Put of the item it removes and the one it stores; does nothing here.
  virtual void Notify(const T& /*item*/, ListNotification /*action*/) {}

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) Error(index);
  }
  std::vector<T> FList;
  int FCapacity = 0;
};

}  // namespace pagrin
