// TMyList: the growable list in which the page analysis keeps its components,
// chains and chain entries, with the one quicksort that every analysis sort uses.
//
// The quicksort is a Hoare partition with the middle item as pivot. Items that
// compare equal end up in the order these exact steps give, and the analysis
// results depend on that order in tie cases (chains of equal length, components
// with equal bounds), so no other sort may stand in for it.
#pragma once

#include <cstddef>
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

// Items by value, indexes 0 .. Count - 1. Get, Put and Delete check the index
// and throw std::out_of_range "List index out of bounds (<index>)".
template <class T>
class TMyList {
 public:
  int Count() const { return static_cast<int>(FList.size()); }
  int Add(T item) {
    FList.push_back(std::move(item));
    return Count() - 1;
  }
  const T& Get(int index) const {
    Check(index);
    return FList[static_cast<std::size_t>(index)];
  }
  T& Get(int index) {
    Check(index);
    return FList[static_cast<std::size_t>(index)];
  }
  void Put(int index, T item) {
    Check(index);
    FList[static_cast<std::size_t>(index)] = std::move(item);
  }
  void Delete(int index) {
    Check(index);
    FList.erase(FList.begin() + index);
  }
  void Clear() { FList.clear(); }
  // Appends aList's items behind the last item.
  void AddList(const TMyList& aList) { FList.insert(FList.end(), aList.FList.begin(), aList.FList.end()); }
  // Puts aList's items at index .. index + aList.Count - 1, moving the items from
  // index on up; index may be Count (append).
  void InsertList(int index, const TMyList& aList) {
    if (index < 0 || index > Count()) Error(index);
    FList.insert(FList.begin() + index, aList.FList.begin(), aList.FList.end());
  }
  template <class Compare>
  void Sort(Compare compare) {
    TListSort(FList, compare);
  }
  void Reserve(int n) { FList.reserve(static_cast<std::size_t>(n)); }

  const std::vector<T>& Items() const { return FList; }
  std::vector<T>& Items() { return FList; }

  [[noreturn]] static void Error(int index) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) Error(index);
  }
  std::vector<T> FList;
};

}  // namespace pagrin
