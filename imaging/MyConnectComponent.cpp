#include "MyConnectComponent.h"

#include <algorithm>
#include <utility>

namespace pagrin {

void TMyCC::AddHRL(TMyHRLObj& aHRL) {
  X1 = std::min(X1, aHRL.X1());
  X2 = std::max(X2, aHRL.X2());
  Y1 = std::min(Y1, aHRL.Y());
  Y2 = std::max(Y2, aHRL.Y());
  aHRL.DSCCID = CCID;
  Calculate();
  ++HRLCount;
  DotCount += aHRL.Count;
}

void TMyCC::Calculate() {
  Width = X2 - X1 + 1;
  Height = Y2 - Y1 + 1;
  MidX = X1 + Width / 2;
  MidY = Y1 + Height / 2;
}

void TMyCC::CombineCC(const TMyCC& bCC) {
  X1 = std::min(X1, bCC.X1);
  X2 = std::max(X2, bCC.X2);
  Y1 = std::min(Y1, bCC.Y1);
  Y2 = std::max(Y2, bCC.Y2);
  Calculate();
  HRLCount += bCC.HRLCount;
  DotCount += bCC.DotCount;
}

void TMyCCRow::Widen(const TMyCC& aCC) {
  FY1 = std::min(FY1, aCC.Y1);
  FY2 = std::max(FY2, aCC.Y2);
  FHeight = FY2 - FY1 + 1;
  FMidY = FY1 + FHeight / 2;
  FX1 = std::min(FX1, aCC.X1);
  FX2 = std::max(FX2, aCC.X2);
  FWidth = FX2 - FX1 + 1;
  FMidX = FX1 + FWidth / 2;
}

void TMyCCRow::ResetExtent() {
  FY1 = FX1 = 65536;
  FY2 = FX2 = 0;
  FMidX = FMidY = FHeight = FWidth = 0;
}

void TMyCCRow::RecomputeExtent() {
  ResetExtent();
  for (const TMyCC& c : FCCList.Items()) Widen(c);
}

void TMyCCRow::AddCC(TMyCC aCC) {
  aCC.CCID = CCCount();
  Widen(aCC);
  FCCList.Add(aCC);
}

void TMyCCRow::RemoveCC(int id) { FCCList.Delete(id); }

void TMyCCRow::Clear() {
  FCCList.Clear();
  ResetExtent();
}

bool TMyCCRow::IsOverlapped(const TMyCC& c, const TMyCC& d) {
  return !(d.X2 < c.X1 || c.X2 < d.X1 || d.Y2 < c.Y1 || c.Y2 < d.Y1);
}

void TMyCCRow::Refine() {
  std::vector<TMyCC>& items = FCCList.Items();
  bool removed = true;
  while (removed) {
    removed = false;
    DoSortX2();
    const int n = static_cast<int>(items.size());
    if (n <= 1) break;
    for (int a = n - 1; a >= 1; --a) {
      const TMyCC& b = items[static_cast<std::size_t>(a)];
      for (int i = a - 1; i >= 0; --i) {
        TMyCC& c = items[static_cast<std::size_t>(i)];
        if (c.X2 < b.X1) break;  // sorted by X2: no earlier component reaches b
        if (IsOverlapped(c, b)) {
          c.CombineCC(b);
          items.erase(items.begin() + a);
          removed = true;
          break;
        }
      }
    }
  }
  RecomputeExtent();
}

void TMyCCRow::FilterNoise(int w, int h, int w2, int h2) {
  std::vector<TMyCC>& items = FCCList.Items();
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
    const TMyCC& c = items[static_cast<std::size_t>(i)];
    if (c.Width < w || c.Height < h || (w2 > 0 && c.Width > w2) || (h2 > 0 && c.Height > h2)) {
      items.erase(items.begin() + i);
    }
  }
  RecomputeExtent();
}

void TMyCCRow::DoSortX1() {
  FCCList.Sort([](const TMyCC& a, const TMyCC& b) { return a.X1 - b.X1; });
}

void TMyCCRow::DoSortY1() {
  FCCList.Sort([](const TMyCC& a, const TMyCC& b) { return a.Y1 - b.Y1; });
}

void TMyCCRow::DoSortX2() {
  FCCList.Sort([](const TMyCC& a, const TMyCC& b) { return a.X2 - b.X2; });
}

TMyCCRow& TMyCCPool::AddCCRow() {
  FCCRowList.Add(TMyCCRow());
  return FCCRowList.Get(FCCRowList.Count() - 1);
}

void TMyCCPool::Refine() {
  for (int i = FCCRowList.Count() - 1; i >= 0; --i) {
    if (FCCRowList.Get(i).CCCount() <= 0) FCCRowList.Delete(i);
  }
}

void TraceCC(TMyHRLPool& pool, TMyCC& cc, TMyHRLObj& seed) {
  // Each entry is a run to take in; a run is taken (DSCCID >= 0) when it is
  // pushed, so no run is pushed twice. The component (box and counts) does not
  // depend on the visiting order.
  std::vector<TMyHRLObj*> stack;
  cc.AddHRL(seed);
  stack.push_back(&seed);
  const auto pushTouching = [&](int row, int lastId, int count) {
    if (count <= 0) return;
    TMyHRLRow& r = pool.GetHRLRow(row);
    for (int id = lastId; id > lastId - count; --id) {
      TMyHRLObj& run = r.GetHRL(id);
      if (run.DSCCID < 0) {
        cc.AddHRL(run);
        stack.push_back(&run);
      }
    }
  };
  while (!stack.empty()) {
    const TMyHRLObj run = *stack.back();
    stack.pop_back();
    if (run.Connected2 > 0) pushTouching(run.Y() + 1, run.ConnectedID2, run.Connected2);
    if (run.Connected1 > 0) pushTouching(run.Y() - 1, run.ConnectedID1, run.Connected1);
  }
}

TMyCCRow TraceAllCC(TMyHRLPool& pool) {
  TMyCCRow all;
  for (TMyHRLRow& row : pool.Rows()) {
    for (TMyHRLObj& run : row.Runs()) {
      if (run.DSCCID >= 0) continue;
      TMyCC cc;
      TraceCC(pool, cc, run);
      all.AddCC(cc);
    }
  }
  return all;
}

}  // namespace pagrin
